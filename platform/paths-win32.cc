#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/system_reason-win32.h"
#include "platform/wide_text-win32.h"
#include "seam/failure.h"
#include "seam/paths.h"

namespace kelvoran {

std::string SystemReason(unsigned long error_code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error_code, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
    --length;
  if (length == 0) return "error " + std::to_string(error_code);
  return std::string(text, length);
}

std::string LastSystemReason() { return SystemReason(GetLastError()); }

std::string ExecutablePath(const char* /*argv0*/) {
  // The result is cut without notice when the buffer is too small (it then
  // fills the whole buffer), so grow until it leaves room.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw Failure("Cannot find the program's path", LastSystemReason());
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The plain form: messages name the folder as the user knows it, and
  // every system call adds the prefix again where the length needs it.
  return Utf8FromWide(WithoutLongPrefix(std::move(path)));
}

namespace {
std::size_t AfterLastSeparator(std::string_view path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? 0 : at + 1;
}
}  // namespace

std::string_view DirectoryPart(std::string_view path) {
  return path.substr(0, AfterLastSeparator(path));
}

std::string_view NamePart(std::string_view path) { return path.substr(AfterLastSeparator(path)); }

std::string LogName(std::string_view path) {
  // A name the code page cannot hold is logged as UTF-8, as Linux logs it.
  const std::string_view name = NamePart(path);
  std::string in_code_page = CodePageFromUtf8(name);
  if (WideFromCodePage(in_code_page) == WideFromUtf8(name)) return in_code_page;
  return std::string(name);
}

}  // namespace kelvoran
