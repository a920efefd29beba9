#include <optional>

#include "platform/string_search.h"
#include "seam/string_list.h"
#include "text/eight_bit_fold.h"
#include "text/unicode_fold.h"

namespace kelvoran {

namespace {

// The folded texts of a list's names (text/unicode_fold.h), searched byte for byte.
struct FoldedNames {
  explicit FoldedNames(const NameList& names) {
    std::vector<std::string> texts;
    texts.reserve(names.size());
    std::string all;
    for (const std::string_view name : names) {
      texts.push_back(FoldedText(name, names.form()));
      all += texts.back();
    }
    std::string_view kept = folded.Keep(std::move(all));
    for (const std::string& text : texts) {
      folded.Append(kept.substr(0, text.size()));
      kept.remove_prefix(text.size());
    }
  }

  NameList folded;
  ListSearch<ExactMatch> search;
};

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

Presence FindPresence(const StringList& reference, const StringList& language) {
  if (reference.form() == TextForm::kEightBit && language.form() == TextForm::kEightBit)
    return FindPresenceOf(reference.names(), reference.search().eight_bit, language.names(),
                          language.search().eight_bit);
  FoldedNames& r = reference.search().Folded(reference.names());
  FoldedNames& l = language.search().Folded(language.names());
  return FindPresenceOf(r.folded, r.search, l.folded, l.search);
}

bool SameName(Text a, Text b) {
  if (a.form == TextForm::kEightBit && b.form == TextForm::kEightBit)
    return SameEightBit(a.bytes, b.bytes);
  return FoldedText(a.bytes, a.form) == FoldedText(b.bytes, b.form);
}

}  // namespace kelvoran
