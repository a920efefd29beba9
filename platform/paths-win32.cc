#include <windows.h>

#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/system_reason-win32.h"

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
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw Failure("Cannot find the program's path", LastSystemReason());
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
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

}  // namespace kelvoran
