/*
 * Tells which file stands at a place on the disk: whether it exists, its file number, size and
 * last write time, and with them its attributes. There are two routes to this: FactsOf asks an
 * open handle, which FactsAt opens from a path for the one question, while FolderEntry keeps a
 * folder open and asks its listing for one name. Both fill the fields alike, so FolderEntry::Of
 * can compare the listing's answer with facts taken from the file itself. FactsAt and
 * FolderEntry::Now answer a missing file with a default FileFacts and a failed call with nothing.
 */
#include "platform/file_handle-win32.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <utility>

#include "platform/wide_text-win32.h"
#include "seam/paths.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc_routine,
                                               PVOID apc_context, PIO_STATUS_BLOCK status,
                                               PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS what, BOOLEAN single_entry,
                                               PUNICODE_STRING name, BOOLEAN restart_scan);

namespace kelvoran {

FileHandle::FileHandle() : handle_(INVALID_HANDLE_VALUE) {}
// INVALID_HANDLE_VALUE is the one empty state, so a result of CreateFileW can be passed in
// unchecked and asked with valid(); a null handle would count as valid.
FileHandle::FileHandle(void* handle) : handle_(handle) {}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test, moving a handle onto itself would close the very file it should keep.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
  }
  return *this;
}

bool FileHandle::valid() const { return handle_ != INVALID_HANDLE_VALUE; }

bool FileHandle::Close() {
  if (!valid()) return true;
  // Emptied before the call, so a second Close() does nothing and returns true, even after a
  // failed one.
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
  // The native call returns its error instead of setting it; translated, it reaches GetLastError()
  // like the failures above.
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
  // For example, 25,000,001 units give 2 seconds, and the remaining 5,000,001 units give
  // 500,000,100 nanoseconds.
  facts.identity.modified_seconds = static_cast<std::int64_t>(written / 10000000);
  facts.identity.modified_nanoseconds = static_cast<std::int64_t>(written % 10000000) * 100;
  facts.attributes = basic.FileAttributes;
  return facts;
}

std::optional<FileFacts> FactsAt(const std::wstring& path) {
  // Asks for attributes only and shares everything, so it hinders no other user of the file; the
  // backup flag lets a folder be opened too.
  const FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid()) return FactsOf(file.get());
  const DWORD error = GetLastError();
  // Absence is an answer, not a failure.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileFacts{};
  return std::nullopt;
}

std::optional<FolderEntry> FolderEntry::Of(const std::string& path, const FileFacts& expected) {
  // The folder as the path names it: "." for none, "C:." for a drive's own.
  std::string folder(DirectoryPart(path));
  if (folder.empty() || folder.back() == ':') folder += '.';
  // Shared for all but deletion: the handle follows the folder, not its
  // path, so the folder may not be moved or removed while it stands for it.
  FileHandle handle(CreateFileW(SystemPath(folder).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::nullopt;
  FolderEntry entry(std::move(handle), WideFromUtf8(NamePart(path)));
  const std::optional<FileFacts> now = entry.Now();
  // The listing describes a symbolic link itself, FactsAt the file it leads to. Where the two
  // differ, no entry is returned, and the store asks by path instead.
  if (!now || now->identity != expected.identity) return std::nullopt;
  return entry;
}

FolderEntry::FolderEntry(FileHandle folder, std::wstring name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

std::optional<FileFacts> FolderEntry::Now() const {
  // Room for the longest name a folder holds.
  std::uint64_t room[(sizeof(FILE_ID_FULL_DIR_INFORMATION) + 256 * sizeof(wchar_t)) / 8 + 1];
  UNICODE_STRING name;
  name.Buffer = const_cast<wchar_t*>(name_.c_str());
  // Counted in bytes without the terminator: a name of 6 characters gives 12.
  name.Length = static_cast<USHORT>(name_.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  IO_STATUS_BLOCK status;
  // One entry is asked for, and the last TRUE restarts the search, so a repeated call finds the
  // name again instead of going on behind it.
  const NTSTATUS got =
      NtQueryDirectoryFile(folder_.get(), nullptr, nullptr, nullptr, &status, room, sizeof room,
                           FileIdFullDirectoryInformation, TRUE, &name, TRUE);
  // Nothing of that name (any more).
  if (got == static_cast<NTSTATUS>(0x80000006L) || got == static_cast<NTSTATUS>(0xC000000FL))
    return FileFacts{};
  // The two codes above are negative as well, so they must be tested first.
  if (got < 0) {
    SetLastError(RtlNtStatusToDosError(got));
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(room);
  const auto written = static_cast<std::uint64_t>(info->LastWriteTime.QuadPart);
  FileFacts facts;
  facts.identity.exists = true;
  facts.identity.inode = static_cast<std::uint64_t>(info->FileId.QuadPart);
  facts.identity.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
  facts.identity.modified_seconds = static_cast<std::int64_t>(written / 10000000);
  facts.identity.modified_nanoseconds = static_cast<std::int64_t>(written % 10000000) * 100;
  facts.attributes = info->FileAttributes;
  return facts;
}

// A failed look gives the same default identity as a missing file; callers that must tell them
// apart need FactsAt.
FileIdentity IdentityOf(const std::string& path) {
  const std::optional<FileFacts> facts = FactsAt(SystemPath(path));
  return facts ? facts->identity : FileIdentity{};
}

}  // namespace kelvoran
