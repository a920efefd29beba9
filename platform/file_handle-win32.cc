#include "platform/file_handle-win32.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <utility>

#include "platform/wide_text-win32.h"

namespace kelvoran {

FileHandle::FileHandle() : handle_(INVALID_HANDLE_VALUE) {}
FileHandle::FileHandle(void* handle) : handle_(handle) {}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
  }
  return *this;
}

bool FileHandle::valid() const { return handle_ != INVALID_HANDLE_VALUE; }

bool FileHandle::Close() {
  if (!valid()) return true;
  const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
  return CloseHandle(handle) != 0;
}

std::optional<FileFacts> FactsOf(void* handle) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  FILE_INTERNAL_INFORMATION internal;
  IO_STATUS_BLOCK status;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return std::nullopt;
  const NTSTATUS got =
      NtQueryInformationFile(handle, &status, &internal, sizeof internal, FileInternalInformation);
  if (got < 0) {
    SetLastError(RtlNtStatusToDosError(got));
    return std::nullopt;
  }
  // The last write's time, in units of 100 ns.
  const auto written = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
  FileFacts facts;
  facts.identity.exists = true;
  facts.identity.inode = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
  facts.identity.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  facts.identity.modified_seconds = static_cast<std::int64_t>(written / 10000000);
  facts.identity.modified_nanoseconds = static_cast<std::int64_t>(written % 10000000) * 100;
  facts.attributes = basic.FileAttributes;
  return facts;
}

std::optional<FileFacts> FactsAt(const std::wstring& path) {
  const FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid()) return FactsOf(file.get());
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileFacts{};
  return std::nullopt;
}

FileIdentity IdentityOf(const std::string& path) {
  const std::optional<FileFacts> facts = FactsAt(SystemPath(path));
  return facts ? facts->identity : FileIdentity{};
}

}  // namespace kelvoran
