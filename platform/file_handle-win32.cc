#include "platform/file_handle-win32.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <utility>

#include "platform/wide_text-win32.h"

namespace kelvoran {

namespace {

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

}  // namespace

FileHandle::FileHandle() : handle_(INVALID_HANDLE_VALUE) {}
FileHandle::FileHandle(void* handle) : handle_(handle) {}

bool FileHandle::valid() const { return handle_ != INVALID_HANDLE_VALUE; }

bool FileHandle::Close() {
  if (!valid()) return true;
  const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
  return CloseHandle(handle) != 0;
}

std::optional<FileFacts> FactsOf(void* handle, const FileIdentity* seen) {
  if (seen != nullptr && seen->exists) {
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    FILE_INTERNAL_INFORMATION internal;
    IO_STATUS_BLOCK status;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
      return std::nullopt;
    const NTSTATUS got = NtQueryInformationFile(handle, &status, &internal, sizeof internal,
                                                FileInternalInformation);
    if (got < 0) {
      SetLastError(RtlNtStatusToDosError(got));
      return std::nullopt;
    }
    const auto written = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
    FileFacts facts;
    facts.identity.exists = true;
    facts.identity.device = seen->device;
    facts.identity.inode = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    facts.identity.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    facts.identity.modified_seconds = static_cast<std::int64_t>(written / 10000000);
    facts.identity.modified_nanoseconds = static_cast<std::int64_t>(written % 10000000) * 100;
    facts.attributes = basic.FileAttributes;
    return facts;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The last write's time, in units of 100 ns.
  const std::uint64_t written =
      Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  FileFacts facts;
  facts.identity.exists = true;
  facts.identity.device = info.dwVolumeSerialNumber;
  facts.identity.inode = Join(info.nFileIndexHigh, info.nFileIndexLow);
  facts.identity.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  facts.identity.modified_seconds = static_cast<std::int64_t>(written / 10000000);
  facts.identity.modified_nanoseconds = static_cast<std::int64_t>(written % 10000000) * 100;
  facts.attributes = info.dwFileAttributes;
  return facts;
}

std::optional<FileFacts> FactsAt(const std::wstring& path, const FileIdentity* seen) {
  const FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid()) return FactsOf(file.get(), seen);
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileFacts{};
  return std::nullopt;
}

FileIdentity IdentityOf(const std::string& path) {
  const std::optional<FileFacts> facts = FactsAt(SystemPath(path));
  return facts ? facts->identity : FileIdentity{};
}

}  // namespace kelvoran
