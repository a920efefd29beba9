// The new file is named from the start, as Windows has no unnamed files;
// an interrupt removes it by that name. It takes the old file's place by a
// rename that replaces.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_handle-win32.h"
#include "platform/file_reader-win32.h"
#include "platform/interrupts.h"
#include "platform/replacement.h"
#include "platform/system_reason-win32.h"
#include "platform/wide_text-win32.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {

// Writes a fresh tag into the 16 characters before ".tmp", in place: the
// name keeps its length and its memory.
void Retag(std::string& name, unsigned attempt, const void* owner) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t tag = static_cast<std::uint64_t>(now.QuadPart) ^
                      (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(owner)) << 8) ^
                      attempt;
  char* digit = name.data() + name.size() - 4;  // before ".tmp"
  for (int i = 0; i < 16; ++i, tag >>= 4) *--digit = "0123456789abcdef"[tag & 0xF];
}

// A name beside the target that no search for the target's extension
// finds, by its name or by its short name, and whose length does not
// depend on the target's name.
std::string TemporaryName(std::string_view target, const void* owner) {
  char pid[16];
  wsprintfA(pid, "%08lx", GetCurrentProcessId());
  std::string name(DirectoryPart(target));
  name.append("~kelvoran-").append(pid).append("-0000000000000000.tmp");
  Retag(name, 0, owner);
  return name;
}

// The system's reason for a failed call; a call that failed without saying
// why gets a word of ours rather than "The operation completed successfully".
std::string ReasonOr(const char* otherwise) {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? std::string(otherwise) : SystemReason(error);
}

// "the folder <path> is not writable", for the folder of `target`.
std::string FolderNotWritable(const std::string& target) {
  std::wstring folder = WideFromUtf8(DirectoryPart(target));
  if (folder.empty()) {
    folder.resize(MAX_PATH);
    for (;;) {
      const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
      if (length < folder.size()) {
        folder.resize(length);
        break;
      }
      folder.resize(length);
    }
  }
  folder = WithoutLongPrefix(std::move(folder));
  if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return "the folder " + CodePageFromWide(folder) + " is not writable";
}

// The security descriptor of the file at `path` or, with `path` null, of
// the open `file`: its access rights, owner and group. Empty when it
// cannot be had.
std::string DescriptorOf(const wchar_t* path, HANDLE file) {
  constexpr SECURITY_INFORMATION kWhat =
      DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  std::string descriptor(512, '\0');
  for (;;) {
    DWORD size = 0;
    const DWORD room = static_cast<DWORD>(descriptor.size());
    const BOOL got = path != nullptr
                         ? GetFileSecurityW(path, kWhat, descriptor.data(), room, &size)
                         : GetKernelObjectSecurity(file, kWhat, descriptor.data(), room, &size);
    if (got) return descriptor;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= room) return {};
    descriptor.resize(size);
  }
}

// Whether two descriptors give the same rights (`rights`) or the same
// owner and group.
bool SameRights(std::string& a, std::string& b) {
  BOOL present_a = FALSE, present_b = FALSE, defaulted = FALSE;
  PACL acl_a = nullptr, acl_b = nullptr;
  GetSecurityDescriptorDacl(a.data(), &present_a, &acl_a, &defaulted);
  GetSecurityDescriptorDacl(b.data(), &present_b, &acl_b, &defaulted);
  if (acl_a == nullptr || acl_b == nullptr) return acl_a == acl_b && present_a == present_b;
  return acl_a->AclSize == acl_b->AclSize &&
         std::string_view(reinterpret_cast<const char*>(acl_a), acl_a->AclSize) ==
             std::string_view(reinterpret_cast<const char*>(acl_b), acl_b->AclSize);
}

bool SameOwner(std::string& a, std::string& b) {
  PSID owner_a = nullptr, owner_b = nullptr, group_a = nullptr, group_b = nullptr;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(a.data(), &owner_a, &defaulted);
  GetSecurityDescriptorOwner(b.data(), &owner_b, &defaulted);
  GetSecurityDescriptorGroup(a.data(), &group_a, &defaulted);
  GetSecurityDescriptorGroup(b.data(), &group_b, &defaulted);
  const auto same = [](PSID x, PSID y) { return x == y || (x && y && EqualSid(x, y)); };
  return same(owner_a, owner_b) && same(group_a, group_b);
}

// Gives the new file the access rights of `target` (asked of it open as
// `target_file`, where given) and, where we may, its owner, as the
// system's own replace would: false, with the system's reason kept, when
// the rights cannot be given. Rights that are already the same are left
// alone; Wine maps rights to mode bits only roughly, so a file whose rights
// differ takes its owner's bits for its group.
bool TakeSecurity(const std::wstring& target, HANDLE target_file, const std::wstring& name,
                  HANDLE file) {
  std::string wanted = target_file != nullptr ? DescriptorOf(nullptr, target_file)
                                              : DescriptorOf(target.c_str(), nullptr);
  std::string own = DescriptorOf(nullptr, file);
  if (wanted.empty() || own.empty()) return false;
  if (!SameRights(wanted, own) &&
      !SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, wanted.data()))
    return false;
  // Only a privileged user may give a file away; elsewhere it becomes ours.
  if (!SameOwner(wanted, own))
    SetFileSecurityW(name.c_str(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                     wanted.data());
  return true;
}

// Writes `pieces` to the open `file`: false, with the system's reason
// kept, when they do not all fit.
bool WritePieces(HANDLE file, const std::vector<std::string_view>& pieces) {
  for (std::string_view bytes : pieces) {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
      if (written == 0) {
        SetLastError(ERROR_DISK_FULL);
        return false;
      }
      bytes.remove_prefix(written);
    }
  }
  return true;
}

// All the bytes of the open `file`, from its start; nullopt, with the
// system's reason kept, when they cannot be read.
std::optional<std::string> BytesOf(HANDLE file) {
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(standard.EndOfFile.QuadPart), '\0');
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t left = bytes.size() - at;
    DWORD got = 0;
    if (!ReadFile(file, bytes.data() + at,
                  left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), &got, nullptr))
      return std::nullopt;
    // Shorter than it said: only the truth read counts.
    if (got == 0) {
      bytes.resize(at);
      break;
    }
    at += got;
  }
  return bytes;
}

// Renames the open `file` over `target`, as a replacing move does; false,
// with the system's reason kept, when it cannot.
bool RenameOver(HANDLE file, const std::wstring& target) {
  UNICODE_STRING name{};
  if (!RtlDosPathNameToNtPathName_U(target.c_str(), &name, nullptr, nullptr)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const std::size_t size = offsetof(FILE_RENAME_INFORMATION, FileName) + name.Length;
  std::vector<std::uint64_t> room((size + 7) / 8);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(room.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = name.Length;
  std::memcpy(info->FileName, name.Buffer, name.Length);
  RtlFreeUnicodeString(&name);
  IO_STATUS_BLOCK status{};
  const NTSTATUS got =
      NtSetInformationFile(file, &status, info, static_cast<ULONG>(size), FileRenameInformation);
  if (got < 0) {
    SetLastError(RtlNtStatusToDosError(got));
    return false;
  }
  return true;
}

}  // namespace

std::string ResolveLinks(std::string path) {
  // Only a link's final path differs from its own in more than the form.
  const FileHandle file(CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  return ResolveLinks(std::move(path), file.get());
}

std::string ResolveLinks(std::string path, void* file) {
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        file, final_path.data(), static_cast<DWORD>(final_path.size()), VOLUME_NAME_DOS);
    if (length == 0) return path;
    if (length < final_path.size()) {
      final_path.resize(length);
      break;
    }
    final_path.resize(length + 1);
  }
  const std::wstring own = WithoutLongPrefix(SystemPath(path));
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(own.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length + 1);
  }
  final_path = WithoutLongPrefix(std::move(final_path));
  if (CompareStringOrdinal(final_path.c_str(), -1, full.c_str(), -1, TRUE) == CSTR_EQUAL)
    return path;
  return Utf8FromWide(final_path);
}

Replacement::Replacement(std::string target, std::string create_failure, std::string write_failure,
                         InterruptCleanup* interrupts, std::string_view text)
    : Replacement(std::move(target), std::move(create_failure), std::move(write_failure),
                  interrupts, text, nullptr) {}

Replacement::Replacement(std::string target, std::string create_failure, std::string write_failure,
                         InterruptCleanup* interrupts, std::string_view text, void* target_file)
    : target_(std::move(target)),
      create_failure_(std::move(create_failure)),
      write_failure_(std::move(write_failure)),
      interrupts_(interrupts) {
  const DWORD attributes = GetFileAttributesW(SystemPath(target_).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A file the user made read-only stays as it is, whoever runs the
    // tool, and nothing takes a folder's place.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      throw Failure(create_failure_, SystemReason(ERROR_DIRECTORY));
    if (attributes & FILE_ATTRIBUTE_READONLY)
      throw Failure(create_failure_, SystemReason(ERROR_ACCESS_DENIED));
  }
  name_ = TemporaryName(target_, this);
  // The new file is open only within a naming step, so that an interrupt,
  // which waits for such steps, finds it closed and removes it at once.
  for (unsigned attempt = 1;; ++attempt) {
    const NamingStep step(interrupts_);
    if (!step.allowed()) throw Failure(create_failure_, "interrupted");
    if (interrupts_ != nullptr) interrupts_->Remember(name_.c_str());
    FileHandle file(CreateFileW(SystemPath(name_).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                                FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (file.valid()) {
      named_ = true;
      const bool secured =
          attributes == INVALID_FILE_ATTRIBUTES ||
          TakeSecurity(SystemPath(target_), target_file, SystemPath(name_), file.get());
      if (secured && WritePieces(file.get(), {text}) && file.Close()) return;
      const std::string reason = LastSystemReason();
      file.Close();
      Discard();
      throw Failure(secured && !text.empty() ? write_failure_ : create_failure_, reason);
    }
    const DWORD error = GetLastError();
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    // Refused in the folder, not at the file: say so, or a writable file
    // would look locked.
    if (error == ERROR_ACCESS_DENIED) throw Failure(create_failure_, FolderNotWritable(target_));
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == kAttempts)
      throw Failure(create_failure_, SystemReason(error));
    Retag(name_, attempt, this);
  }
}

Replacement::~Replacement() {
  if (!committed_) Discard();
}

void Replacement::Write(const std::vector<std::string_view>& pieces) {
  const NamingStep step(interrupts_);
  if (!step.allowed()) throw Failure(write_failure_, "interrupted");
  FileHandle file(CreateFileW(SystemPath(name_).c_str(), FILE_APPEND_DATA, FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || !WritePieces(file.get(), pieces) || !file.Close())
    throw Failure(write_failure_, LastSystemReason());
}

const std::string& Replacement::HandOver() { return name_; }

SaveTrouble Replacement::Commit(const FileIdentity* expected) noexcept {
  const NamingStep step(interrupts_);
  const std::wstring system_name = SystemPath(name_), system_target = SystemPath(target_);
  // One opening flushes the new file, reads it back for the check, gives it
  // the old one's attributes and puts it in its place.
  FileHandle file(step.allowed()
                      ? CreateFileW(system_name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                      : INVALID_HANDLE_VALUE);
  const auto trouble = [this, &file](const std::string& message, std::string reason) {
    reason_ = std::move(reason);
    file.Close();
    Discard();
    return SaveTrouble{&message, reason_.c_str()};
  };
  if (!step.allowed()) return trouble(create_failure_, "interrupted");
  // Its attributes, as the functions' rewrites left them.
  FILE_BASIC_INFO own{};
  if (!file.valid() || !FlushFileBuffers(file.get()) ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &own, sizeof own))
    return trouble(write_failure_, LastSystemReason());
  if (check_) {
    std::string difference;
    try {
      const std::optional<std::string> bytes = BytesOf(file.get());
      difference = bytes ? check_(*bytes) : LastSystemReason();
    } catch (const std::exception& failure) {
      difference = failure.what();
    }
    if (!difference.empty()) return trouble(write_failure_, std::move(difference));
  }
  {
    // The target's facts and, when asked, its bytes, from one opening.
    const FileHandle target(CreateFileW(
        system_target.c_str(), FILE_READ_ATTRIBUTES | (expected_bytes_ ? GENERIC_READ : 0),
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::optional<FileFacts> now;
    if (target.valid()) {
      now = FactsOf(target.get());
    } else if (const DWORD error = GetLastError();
               error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      now = FileFacts{};
    }
    if (expected != nullptr) {
      if (!now) return trouble(write_failure_, LastSystemReason());
      if (now->identity != *expected) return trouble(write_failure_, kChangedDuringRun);
      if (expected_bytes_) {
        // The identity misses a same-size edit whose time was put back, as
        // file-sync tools make: the bytes tell it.
        if (const std::optional<std::string> difference =
                DifferenceFromBytes(target.get(), *expected_bytes_))
          return trouble(write_failure_, *difference);
      }
      if (now->attributes & FILE_ATTRIBUTE_READONLY)
        return trouble(write_failure_, SystemReason(ERROR_ACCESS_DENIED));
    }
    // The new file is a plain one; it takes the old one's own attributes
    // with its place.
    constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = now ? now->attributes & kKept : 0;
    if (attributes != 0 && (own.FileAttributes & kKept) != attributes) {
      FILE_BASIC_INFO change{};  // times of 0 stay as they are
      change.FileAttributes = attributes;
      if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &change, sizeof change))
        return trouble(write_failure_, LastSystemReason());
    }
  }
  if (!RenameOver(file.get(), system_target))
    return trouble(create_failure_, ReasonOr("the file could not be replaced"));
  file.Close();
  committed_ = true;
  named_ = false;
  if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
  return {};
}

void Replacement::Discard() noexcept {
  if (named_) {
    DeleteFileW(SystemPath(name_).c_str());
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    named_ = false;
  }
}

}  // namespace kelvoran
