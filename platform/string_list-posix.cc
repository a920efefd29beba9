#include <optional>

#include "platform/string_search.h"
#include "seam/string_list.h"
#include "text/eight_bit_fold.h"
#include "text/unicode_fold.h"

namespace kelvoran {

namespace {

// The folded texts of a list's names (text/unicode_fold.h), searched byte for byte:
// one per name, and for a name of an 8-bit file with two readings, a
// second after all the first ones; `owner` tells whose each is.
struct FoldedNames {
  explicit FoldedNames(const NameList& names) {
    std::vector<std::string> texts;
    texts.reserve(names.size());
    for (const std::string_view name : names) texts.push_back(FoldedText(name, names.form()));
    for (std::size_t i = 0; i < names.size(); ++i) owner.push_back(i);
    if (names.form() == TextForm::kEightBit) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        std::string second = FoldedSecondReading(names[i]);
        if (second.empty()) continue;
        texts.push_back(std::move(second));
        owner.push_back(i);
      }
    }
    std::string all;
    for (const std::string& text : texts) all += text;
    std::string_view kept = folded.Keep(std::move(all));
    for (const std::string& text : texts) {
      folded.Append(kept.substr(0, text.size()));
      kept.remove_prefix(text.size());
    }
  }

  NameList folded;
  std::vector<std::size_t> owner;
  ListSearch<ExactMatch> search;
};

// Where an 8-bit list meets a list of a file with a mark: a name is in the
// other list when any reading of it is, so that a translation is never
// taken for missing because its bytes read two ways.
void MarkPresence(FoldedNames& of, FoldedNames& in, std::vector<char>& present) {
  for (std::size_t k = 0; k < of.folded.size(); ++k)
    if (!present[of.owner[k]]) present[of.owner[k]] = in.search.Contains(in.folded, of.folded[k]);
}

}  // namespace

// Names from 8-bit files are compared by their bytes, folded as they are;
// a list meets names from a file with a mark by its folded texts, made at
// the first such meeting.
struct StringList::Search {
  FoldedNames& Folded(const NameList& names) {
    if (!folded) folded.emplace(names);
    return *folded;
  }

  ListSearch<EightBitMatch> eight_bit;
  std::optional<FoldedNames> folded;
};

StringList::StringList(NameList names) : names_(std::move(names)) {}
StringList::~StringList() = default;
StringList::StringList(StringList&&) noexcept = default;
StringList& StringList::operator=(StringList&&) noexcept = default;

StringList::Search& StringList::search() const {
  if (!search_) search_ = std::make_unique<Search>();
  return *search_;
}

bool StringList::Contains(std::string_view name) const {
  if (form() == TextForm::kEightBit) return search().eight_bit.Contains(names_, name);
  FoldedNames& f = search().Folded(names_);
  return f.search.Contains(f.folded, FoldedText(name, form()));
}

bool StringList::AnyRepeated() const {
  if (form() == TextForm::kEightBit) return search().eight_bit.AnyRepeated(names_);
  FoldedNames& f = search().Folded(names_);
  return f.search.AnyRepeated(f.folded);
}

bool StringList::Repeated(std::size_t i) const {
  if (form() == TextForm::kEightBit) return search().eight_bit.Repeated(names_, i);
  FoldedNames& f = search().Folded(names_);
  return f.search.Repeated(f.folded, i);
}

void StringList::RepeatsKnown(bool any_repeated) {
  if (form() == TextForm::kEightBit)
    search().eight_bit.RepeatsKnown(any_repeated);
  else
    search().Folded(names_).search.RepeatsKnown(any_repeated);
}

std::optional<bool> StringList::RepeatsFound() const {
  if (!search_) return std::nullopt;
  if (form() == TextForm::kEightBit) return search_->eight_bit.RepeatsFound();
  if (!search_->folded) return std::nullopt;
  return search_->folded->search.RepeatsFound();
}

void FindPresence(const StringList& reference, const StringList& language, Presence& p) {
  if (reference.form() == TextForm::kEightBit && language.form() == TextForm::kEightBit)
    return FindPresenceOf(
        reference.names(), reference.search().eight_bit,
        language.names(), [&]() -> auto& { return language.search().eight_bit; }, p);
  FoldedNames& r = reference.search().Folded(reference.names());
  FoldedNames& l = language.search().Folded(language.names());
  if (reference.form() == language.form())
    return FindPresenceOf(
        r.folded, r.search, l.folded, [&]() -> auto& { return l.search; }, p);
  p.in_language.assign(reference.size(), 0);
  p.in_reference.assign(language.size(), 0);
  MarkPresence(r, l, p.in_language);
  MarkPresence(l, r, p.in_reference);
}

bool SameName(Text a, Text b) {
  if (a.form == TextForm::kEightBit && b.form == TextForm::kEightBit)
    return SameEightBit(a.bytes, b.bytes);
  const auto readings = [](Text name) {
    std::vector<std::string> texts{FoldedText(name.bytes, name.form)};
    if (name.form == TextForm::kEightBit)
      if (std::string second = FoldedSecondReading(name.bytes); !second.empty())
        texts.push_back(std::move(second));
    return texts;
  };
  for (const std::string& x : readings(a))
    for (const std::string& y : readings(b))
      if (x == y) return true;
  return false;
}

}  // namespace kelvoran
