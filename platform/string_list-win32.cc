// The string-list search as the system compares names: CompareStringA
// under the user's locale, letter case ignored. Equal names have equal sort
// keys (LCMapStringA with the same flags), so a list's index hashes those.
#include <windows.h>

#include <string>

#include "platform/string_search.h"
#include "seam/string_list.h"

namespace kelvoran {

namespace {

constexpr DWORD kIgnoreCase = NORM_IGNORECASE;

int Length(std::string_view text) { return static_cast<int>(text.size()); }

struct SystemMatch {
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

}  // namespace

// Every name here comes through the 8-bit functions, in the code page.
struct StringList::Search {
  ListSearch<SystemMatch> search;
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
  return search().search.Contains(names_, name);
}
bool StringList::AnyRepeated() const { return search().search.AnyRepeated(names_); }
bool StringList::Repeated(std::size_t i) const { return search().search.Repeated(names_, i); }
void StringList::RepeatsKnown(bool any_repeated) { search().search.RepeatsKnown(any_repeated); }

Presence FindPresence(const StringList& reference, const StringList& language) {
  return FindPresenceOf(reference.names(), reference.search().search, language.names(),
                        language.search().search);
}

bool SameName(Text a, Text b) { return SystemMatch::Same(a.bytes, b.bytes); }

}  // namespace kelvoran
