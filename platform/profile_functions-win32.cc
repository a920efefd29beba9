/*
 * Wraps the system's profile calls so that callers get whole wide strings whatever their length.
 * ReadGrowing hands its query as a callable to ReadWhole, which repeats it with a larger buffer
 * until the result fits; Split then cuts a listing into views of it. The name and blank helpers
 * work on text alone, and no state is kept here between calls.
 */
#include "platform/profile_functions-win32.h"

#include <windows.h>

namespace kelvoran {

namespace {

template <class Fill>
std::wstring ReadWhole(DWORD start, DWORD cut_at_margin, Fill&& fill) {
  std::wstring buffer(start, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = fill(buffer.data(), size);
    // With size 2048 and margin 1, a count of 2047 may mean a cut value, so the query runs again
    // with 4096. The size must exceed the margin, or the unsigned subtraction would wrap.
    if (length < size - cut_at_margin) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::wstring ReadGrowing(const wchar_t* section, const wchar_t* key, const std::wstring& path,
                         unsigned long start, unsigned long cut_at_margin) {
  return ReadWhole(start, cut_at_margin, [&](wchar_t* buffer, DWORD size) {
    return GetPrivateProfileStringW(section, key, L"", buffer, size, path.c_str());
  });
}

// The items point into `listing`, so its text must outlive them.
std::vector<std::wstring_view> Split(std::wstring_view listing) {
  std::vector<std::wstring_view> items;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find(L'\0', start);
    if (end == std::wstring_view::npos) end = listing.size();
    if (end > start) items.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::wstring_view EntryName(std::wstring_view entry) { return entry.substr(0, entry.find(L'=')); }

std::wstring_view TrimBlanks(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == 0x1A; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::wstring Fold(std::wstring_view name) {
  // The mapping call does not accept a source length of zero.
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), size,
                                   nullptr, 0, nullptr, nullptr, 0);
  std::wstring folded(static_cast<std::size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), size, folded.data(), length,
                nullptr, nullptr, 0);
  return folded;
}

void ForgetCached(const std::wstring& path) {
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

}  // namespace kelvoran
