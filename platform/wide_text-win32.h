// Text between the forms the Windows build deals in: UTF-8 for paths, which
// cross the seam in it, UTF-16 for the system's wide functions, and the
// 8-bit code page for what the tool compares, reports and logs. Kept free
// of <windows.h>, like system_reason-win32.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// Whether `text` converts to UTF-8 and back unchanged (no unpaired surrogate).
bool FitsUtf8(std::wstring_view text);

// The code page's form of `text`, as the 8-bit profile functions give it:
// characters it lacks become their nearest letter or '?'.
std::string CodePageFromWide(std::wstring_view text);
// The wide form of code-page text, as the 8-bit functions pass it on.
std::wstring WideFromCodePage(std::string_view text);
// What `text` reads back as from a file in the code page.
std::wstring ThroughCodePage(std::wstring_view text);

// A UTF-8 path in the code page, for messages and the change log.
std::string CodePageFromUtf8(std::string_view path);

// `path` for the wide file functions: a path too long for the plain form
// is made absolute and given the "\\?\" prefix.
std::wstring SystemPath(std::string_view path);
// The same for a path already wide.
std::wstring SystemPath(std::wstring path);

// The plain form of a "\\?\" path, as the profile functions need it and as
// the user knows it.
std::wstring WithoutLongPrefix(std::wstring path);

// A name for `path` that the profile functions can take: they cut every
// path to MAX_PATH, so a longer one goes as the short form of its folder
// (the file need not exist yet). Empty when no such name exists.
std::wstring ProfilePath(std::string_view path);

}  // namespace kelvoran
