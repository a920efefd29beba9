#include "reconciler/key_list.h"

#include "platform/text_case.h"

namespace kelvoran {

void KeyList::BuildIndex() const {
  indexed_ = true;
  index_.Reserve(size());
  repeated_.assign(size(), false);
  any_repeated_ = 0;
  const auto name_of = [this](std::uint32_t i) { return (*this)[i]; };
  for (std::uint32_t i = 0; i < size(); ++i) {
    const std::uint32_t first = index_.Insert((*this)[i], i, name_of);
    if (first != i) repeated_[first] = repeated_[i] = any_repeated_ = 1;
  }
}

bool KeyList::AnyRepeated() const {
  if (any_repeated_ < 0) BuildIndex();
  return any_repeated_ == 1;
}

bool KeyList::Indexed(std::size_t walk) const {
  // Most lists live for one section pass and are searched a few times, and
  // a walk compares lengths first, which costs far less than hashing every
  // key; a list searched often gets an index, which lasts no longer.
  constexpr std::size_t kWalksBeforeIndex = 16;
  if (!indexed_ && walked_ + walk > kWalksBeforeIndex * (size() + 1)) BuildIndex();
  walked_ += walk;
  return indexed_;
}

bool KeyList::Contains(std::string_view key) const {
  if (Indexed(size()))
    return index_.Find(key, [this](std::uint32_t i) { return (*this)[i]; }) != FoldedIndex::kNone;
  for (const std::string_view k : keys_)
    if (SameFolded(k, key)) return true;
  return false;
}

bool KeyList::Repeated(std::size_t i) const {
  if (any_repeated_ == 0) return false;
  if (Indexed(size())) return repeated_[i];
  for (std::size_t j = 0; j < size(); ++j)
    if (j != i && SameFolded(keys_[j], keys_[i])) return true;
  return false;
}

Presence FindPresence(const KeyList& reference, const KeyList& language) {
  const std::size_t n = reference.size(), m = language.size();
  Presence p{std::vector<char>(n), std::vector<char>(m)};
  // Plain pointers: the flags are bytes, and a store through a byte may
  // alias anything, so that members would be loaded again at every step.
  const std::string_view* const r = reference.data();
  const std::string_view* const l = language.data();
  char* const in_language = p.in_language.data();
  char* const in_reference = p.in_reference.data();
  constexpr std::size_t kLookAhead = 8;
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (SameFolded(r[i], l[j])) {
      in_language[i++] = in_reference[j++] = true;
      continue;
    }
    // Step over a key missing from one side, if the walk pairs up again.
    std::size_t d = 1;
    for (; d <= kLookAhead; ++d) {
      if (j + d < m && SameFolded(r[i], l[j + d])) {
        j += d;
        break;
      }
      if (i + d < n && SameFolded(r[i + d], l[j])) {
        i += d;
        break;
      }
    }
    if (d > kLookAhead) ++i, ++j;
  }
  // A language key left unpaired is looked up among all reference keys.
  NameList unpaired;
  for (std::size_t j = 0; j < m; ++j) {
    if (in_reference[j]) continue;
    in_reference[j] = reference.Contains(l[j]);
    unpaired.Append(l[j]);
  }
  // A reference key left unpaired can equal a paired language key only if
  // it equals the paired reference key too, that is, if it is repeated in
  // the reference; otherwise only the unpaired language keys can hold it.
  const KeyList unpaired_language(std::move(unpaired));
  for (std::size_t i = 0; i < n; ++i) {
    if (in_language[i]) continue;
    in_language[i] = reference.AnyRepeated() && reference.Repeated(i)
                         ? language.Contains(r[i])
                         : unpaired_language.Contains(r[i]);
  }
  return p;
}

}  // namespace kelvoran
