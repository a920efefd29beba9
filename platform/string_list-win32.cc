// The string-list search as the system compares names: under the user's
// locale, letter case ignored. Between names of 8-bit files that is
// CompareStringA on their bytes; wherever a file with a mark takes part,
// CompareStringW on the wide texts, which a code page's name reaches
// exactly. Equal names have equal sort keys (LCMapString with the same
// flags), so a list's index hashes those.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/code_page_names-win32.h"
#include "platform/string_search.h"
#include "platform/wide_text-win32.h"
#include "seam/string_list.h"

namespace kelvoran {

namespace {

constexpr DWORD kIgnoreCase = NORM_IGNORECASE;

int Length(std::string_view text) { return static_cast<int>(text.size()); }
int Length(std::wstring_view text) { return static_cast<int>(text.size()); }

// Names in the code page.
struct CodePageMatch {
  // No part of a name tells its sort key more cheaply than the key itself.
  static std::uint16_t Tag(std::string_view) { return 1; }
  static bool Same(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return CompareStringA(LOCALE_USER_DEFAULT, kIgnoreCase, a.data(), Length(a), b.data(),
                          Length(b)) == CSTR_EQUAL;
  }
  static std::uint32_t Hash(std::string_view name) {
    if (name.empty()) return ExactMatch::Hash(name);
    const int size = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, name.data(),
                                  Length(name), nullptr, 0);
    std::string key(static_cast<std::size_t>(size), '\0');
    LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, name.data(), Length(name),
                 key.data(), size);
    return ExactMatch::Hash(key);
  }
};

bool SameWide(std::wstring_view a, std::wstring_view b) {
  return a == b || CompareStringW(LOCALE_USER_DEFAULT, kIgnoreCase, a.data(), Length(a), b.data(),
                                  Length(b)) == CSTR_EQUAL;
}

// Names as UTF-8, compared by their wide texts.
struct WideMatch {
  static std::uint16_t Tag(std::string_view) { return 1; }
  static bool Same(std::string_view a, std::string_view b) {
    return a == b || SameWide(WideFromUtf8(a), WideFromUtf8(b));
  }
  static std::uint32_t Hash(std::string_view name) {
    if (name.empty()) return ExactMatch::Hash(name);
    const std::wstring wide = WideFromUtf8(name);
    const int size = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, wide.data(),
                                  Length(wide), nullptr, 0);
    std::string key(static_cast<std::size_t>(size), '\0');
    LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | kIgnoreCase, wide.data(), Length(wide),
                 reinterpret_cast<wchar_t*>(key.data()), size);
    return ExactMatch::Hash(key);
  }
};

}  // namespace

// A list of 8-bit names meets a file with a mark by its names' UTF-8
// forms, made at the first such meeting; a list from such a file is
// searched by its own names.
struct StringList::Search {
  const NameList& Wide(const NameList& names) {
    if (names.form() == TextForm::kUnicode) return names;
    if (!utf8) {
      utf8.emplace(TextForm::kUnicode);
      for (const std::string_view name : names)
        utf8->Append(utf8->Keep(Utf8FromWide(WideFromCodePage(name))));
    }
    return *utf8;
  }

  ListSearch<CodePageMatch> code_page;
  ListSearch<WideMatch> wide;
  std::optional<NameList> utf8;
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
  if (form() == TextForm::kEightBit) return search().code_page.Contains(names_, name);
  return search().wide.Contains(names_, name);
}
bool StringList::AnyRepeated() const {
  if (form() == TextForm::kEightBit) return search().code_page.AnyRepeated(names_);
  return search().wide.AnyRepeated(names_);
}
bool StringList::Repeated(std::size_t i) const {
  if (form() == TextForm::kEightBit) return search().code_page.Repeated(names_, i);
  return search().wide.Repeated(names_, i);
}
void StringList::RepeatsKnown(bool any_repeated) {
  if (form() == TextForm::kEightBit)
    search().code_page.RepeatsKnown(any_repeated);
  else
    search().wide.RepeatsKnown(any_repeated);
}

std::optional<bool> StringList::RepeatsFound() const {
  if (!search_) return std::nullopt;
  if (form() == TextForm::kEightBit) return search_->code_page.RepeatsFound();
  return search_->wide.RepeatsFound();
}

void FindPresence(const StringList& reference, const StringList& language, Presence& p) {
  if (reference.form() == TextForm::kEightBit && language.form() == TextForm::kEightBit)
    return FindPresenceOf(
        reference.names(), reference.search().code_page,
        language.names(), [&]() -> auto& { return language.search().code_page; }, p);
  StringList::Search& r = reference.search();
  StringList::Search& l = language.search();
  FindPresenceOf(
      r.Wide(reference.names()), r.wide,
      l.Wide(language.names()), [&]() -> auto& { return l.wide; }, p);
}

bool SameName(Text a, Text b) {
  if (a.form == TextForm::kEightBit && b.form == TextForm::kEightBit)
    return CodePageMatch::Same(a.bytes, b.bytes);
  return SameWide(WideOf(a), WideOf(b));
}

}  // namespace kelvoran
