// The system's profile functions, taken whole. They cut a result that does
// not fit the buffer without saying so, and match names by the system's
// case table; what they read they keep parsed for a while.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr unsigned long kListingStart = 16384;
inline constexpr unsigned long kValueStart = 2048;

// A listing (of sections with `section` null, of a section's keys with
// `key` null) or a value, whole at any length: a listing that does not fit
// comes back as size - 2 characters, a value as size - 1, so the buffer
// grows from `start` until the count stays below that (`cut_at_margin`).
std::wstring ReadGrowing(const wchar_t* section, const wchar_t* key, const std::wstring& path,
                         unsigned long start, unsigned long cut_at_margin);

// The items of a listing, each ended by a NUL. An empty one is skipped: no
// call can name it, and the list format would take it for the list's end.
std::vector<std::wstring_view> Split(std::wstring_view listing);

// The name of a section's entry, up to its '='.
std::wstring_view EntryName(std::wstring_view entry);

// The blanks the functions drop around a value they store and read back.
std::wstring_view TrimBlanks(std::wstring_view text);

// A name as the functions match it, letter case ignored: the system's own
// case table, the one its ordinal comparison without case uses.
std::wstring Fold(std::wstring_view name);

// Drops the functions' parsed copy of `path`; writes nothing, as every
// change of ours went to the disk at once.
void ForgetCached(const std::wstring& path);

}  // namespace kelvoran
