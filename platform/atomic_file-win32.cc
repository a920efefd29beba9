#include <windows.h>

#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/system_reason-win32.h"

namespace kelvoran {

namespace {
// Beside the target, so that the move is a rename on one volume. The name
// ends in ".tmp", never in ".lng", so that a directory search running at the
// same time never takes it for a language file; the process id keeps two
// runs apart.
std::string TemporaryNameFor(const std::string& path) {
  return path + ".~" + std::to_string(GetCurrentProcessId()) + ".tmp";
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}
}  // namespace

void ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                         const std::string& create_failure, const std::string& write_failure,
                         SaveCompletion) {
  const std::string temporary = TemporaryNameFor(path);
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw Failure(create_failure, LastSystemReason());

  // Each reason is taken before the clean-up calls can overwrite it.
  bool written = true;
  for (const std::string_view piece : pieces) written = written && WriteAll(file, piece);
  if (!written || !FlushFileBuffers(file)) {
    const std::string reason = LastSystemReason();
    CloseHandle(file);
    DeleteFileA(temporary.c_str());
    throw Failure(write_failure, reason);
  }
  if (!CloseHandle(file)) {
    const std::string reason = LastSystemReason();
    DeleteFileA(temporary.c_str());
    throw Failure(write_failure, reason);
  }
  if (!MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string reason = LastSystemReason();
    DeleteFileA(temporary.c_str());
    throw Failure(create_failure, reason);
  }
}

// Every save here ends before it returns.
void FinishSaves() {}
void FinishSavesAfterFailure() noexcept {}

}  // namespace kelvoran
