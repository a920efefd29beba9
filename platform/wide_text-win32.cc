/*
 * Converts text between UTF-8, UTF-16 and the 8-bit code page, and gives paths a form the wide
 * file functions or the profile functions accept. Each conversion goes through ToWide or FromWide,
 * which call the system once for the length and again for the text. SystemPath prefixes a long
 * path, while ProfilePath shortens one, calling SystemPath so that the lookup itself is not
 * stopped by the length.
 */
#include "platform/wide_text-win32.h"

#include <windows.h>

namespace kelvoran {

namespace {

// MultiByteToWideChar and WideCharToMultiByte take int lengths; texts here
// are paths, names and values, far below that.
std::wstring ToWide(UINT code_page, std::string_view text) {
  // The system call fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string FromWide(UINT code_page, DWORD flags, std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    // On success the length leaves out the terminator, so it is below the buffer's size; otherwise
    // it is the size needed, and the loop tries again with that.
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length + 1);
  }
}

std::wstring ShortPath(const std::wstring& path) {
  std::wstring short_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetShortPathNameW(path.c_str(), short_path.data(), static_cast<DWORD>(short_path.size()));
    // A path that does not exist fails here, and ProfilePath takes the empty result as no short
    // form.
    if (length == 0) return {};
    if (length < short_path.size()) {
      short_path.resize(length);
      return short_path;
    }
    short_path.resize(length + 1);
  }
}

// The functions' own limit: a path with its terminator in MAX_PATH.
bool FitsProfileFunctions(const std::wstring& path) {
  return !path.empty() && path.size() < MAX_PATH;
}

}  // namespace

std::wstring WithoutLongPrefix(std::wstring path) {
  // Tested first, as this prefix begins with the other: "\\?\UNC\server\share" must become
  // "\\server\share", not "UNC\server\share".
  if (path.starts_with(kLongUncPrefix)) return L"\\\\" + path.substr(kLongUncPrefix.size());
  if (path.starts_with(kLongPrefix)) return path.substr(kLongPrefix.size());
  return path;
}

std::wstring WideFromUtf8(std::string_view text) { return ToWide(CP_UTF8, text); }
std::string Utf8FromWide(std::wstring_view text) { return FromWide(CP_UTF8, 0, text); }

bool FitsUtf8(std::wstring_view text) {
  // The flag makes an unpaired surrogate fail with 0. Empty text would give 0 too, so it is
  // accepted beforehand.
  return text.empty() ||
         WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr) > 0;
}

std::string CodePageFromWide(std::wstring_view text) { return FromWide(CP_ACP, 0, text); }
std::wstring WideFromCodePage(std::string_view text) { return ToWide(CP_ACP, text); }
std::wstring ThroughCodePage(std::wstring_view text) {
  return WideFromCodePage(CodePageFromWide(text));
}

std::string CodePageFromUtf8(std::string_view path) { return CodePageFromWide(WideFromUtf8(path)); }

std::wstring SystemPath(std::string_view path) { return SystemPath(WideFromUtf8(path)); }

std::wstring SystemPath(std::wstring path) {
  // Below this the plain form serves every call, directories included.
  constexpr std::size_t kPlainLimit = MAX_PATH - 12;
  if (path.size() < kPlainLimit || path.starts_with(kLongPrefix)) return path;
  std::wstring full = FullPath(path);
  if (full.starts_with(kLongPrefix)) return full;
  // A network path loses its two backslashes to the prefix: "\\server\share" becomes
  // "\\?\UNC\server\share".
  if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::wstring ProfilePath(std::string_view path) {
  const std::wstring full = WithoutLongPrefix(FullPath(WideFromUtf8(path)));
  if (FitsProfileFunctions(full)) return full;
  const std::size_t name_at = full.find_last_of(L"\\/") + 1;
  // Only the folder has to exist for this; the file's name is put back unshortened.
  const std::wstring folder = ShortPath(SystemPath(full.substr(0, name_at)));
  if (folder.empty()) return {};
  std::wstring shortened = WithoutLongPrefix(folder);
  if (!shortened.empty() && shortened.back() != L'\\') shortened += L'\\';
  shortened += full.substr(name_at);
  if (FitsProfileFunctions(shortened)) return shortened;
  // Last resort, for a name that is itself too long: the whole path's short form, which needs the
  // file to exist.
  const std::wstring whole = WithoutLongPrefix(ShortPath(SystemPath(full)));
  return FitsProfileFunctions(whole) ? whole : std::wstring();
}

}  // namespace kelvoran
