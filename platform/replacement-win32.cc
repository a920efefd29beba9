// The new file is named from the start, as Windows has no unnamed files;
// an interrupt removes it by that name. It takes the old file's place by a
// rename that replaces.
#include <windows.h>

#include <cstdint>
#include <utility>

#include "platform/file_handle-win32.h"
#include "platform/interrupts.h"
#include "platform/replacement.h"
#include "platform/system_reason-win32.h"
#include "platform/wide_text-win32.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {

HANDLE AsHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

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

// A file's security descriptor, as much of it as `what` asks for.
std::string DescriptorOf(const std::wstring& path, SECURITY_INFORMATION what) {
  DWORD size = 0;
  GetFileSecurityW(path.c_str(), what, nullptr, 0, &size);
  std::string descriptor(size, '\0');
  if (size == 0 || !GetFileSecurityW(path.c_str(), what, descriptor.data(), size, &size)) return {};
  return descriptor;
}

// Gives the new file the access rights of `target` and, where we may, its
// owner, as the system's own replace would: false, with the system's
// reason kept, when the rights cannot be given. Rights that are already
// the same are left alone; Wine maps rights to mode bits only roughly, so
// a file whose rights differ takes its owner's bits for its group.
bool TakeSecurity(const std::wstring& target, const std::wstring& name, HANDLE file) {
  const std::string rights = DescriptorOf(target, DACL_SECURITY_INFORMATION);
  if (rights.empty()) return false;
  if (DescriptorOf(name, DACL_SECURITY_INFORMATION) != rights &&
      !SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, const_cast<char*>(rights.data())))
    return false;
  // Only a privileged user may give a file away; elsewhere it becomes ours.
  constexpr SECURITY_INFORMATION kOwner = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  const std::string owner = DescriptorOf(target, kOwner);
  if (!owner.empty() && DescriptorOf(name, kOwner) != owner)
    SetFileSecurityW(name.c_str(), kOwner, const_cast<char*>(owner.data()));
  return true;
}

}  // namespace

std::string ResolveLinks(std::string path) {
  // Only a link's final path differs from its own in more than the form.
  const FileHandle file(CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), VOLUME_NAME_DOS);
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
                         InterruptCleanup* interrupts)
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
  for (unsigned attempt = 1;; ++attempt) {
    if (interrupts_ != nullptr) interrupts_->Remember(name_.c_str());
    const HANDLE file =
        CreateFileW(SystemPath(name_).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<std::intptr_t>(file);
      named_ = true;
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          !TakeSecurity(SystemPath(target_), SystemPath(name_), file)) {
        const std::string reason = LastSystemReason();
        Discard();
        throw Failure(create_failure_, reason);
      }
      return;
    }
    const DWORD error = GetLastError();
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == kAttempts)
      throw Failure(create_failure_, SystemReason(error));
    Retag(name_, attempt, this);
  }
}

Replacement::~Replacement() {
  if (!committed_) Discard();
}

void Replacement::Write(const std::vector<std::string_view>& pieces) {
  for (std::string_view bytes : pieces) {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(AsHandle(file_), bytes.data(), chunk, &written, nullptr))
        throw Failure(write_failure_, LastSystemReason());
      if (written == 0) throw Failure(write_failure_, SystemReason(ERROR_DISK_FULL));
      bytes.remove_prefix(written);
    }
  }
}

const std::string& Replacement::HandOver() {
  const HANDLE file = AsHandle(file_);
  file_ = -1;
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file))
    throw Failure(write_failure_, LastSystemReason());
  return name_;
}

SaveTrouble Replacement::Commit(const FileIdentity* expected) noexcept {
  const auto trouble = [this](const std::string& message, std::string reason) {
    reason_ = std::move(reason);
    Discard();
    return SaveTrouble{&message, reason_.c_str()};
  };
  const std::wstring system_name = SystemPath(name_), system_target = SystemPath(target_);
  {
    // A file handed over is flushed through a handle of its own.
    FileHandle file(file_ != -1 ? AsHandle(std::exchange(file_, -1))
                                : CreateFileW(system_name.c_str(), GENERIC_WRITE, 0, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !FlushFileBuffers(file.get()) || !file.Close())
      return trouble(write_failure_, LastSystemReason());
  }
  const std::optional<FileFacts> now = FactsAt(system_target);
  if (expected != nullptr) {
    if (!now) return trouble(write_failure_, LastSystemReason());
    if (now->identity != *expected) return trouble(write_failure_, kChangedDuringRun);
    if (now->attributes & FILE_ATTRIBUTE_READONLY)
      return trouble(write_failure_, SystemReason(ERROR_ACCESS_DENIED));
  }
  // The new file is a plain one; it takes the old one's own attributes
  // with its place.
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = now ? now->attributes & kKept : 0;
  if (attributes != 0 && !SetFileAttributesW(system_name.c_str(), attributes))
    return trouble(write_failure_, LastSystemReason());
  if (!MoveFileExW(system_name.c_str(), system_target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return trouble(create_failure_, ReasonOr("the file could not be replaced"));
  committed_ = true;
  named_ = false;
  if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
  return {};
}

void Replacement::Discard() noexcept {
  if (file_ != -1) CloseHandle(AsHandle(file_));
  file_ = -1;
  if (named_) {
    DeleteFileW(SystemPath(name_).c_str());
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    named_ = false;
  }
}

}  // namespace kelvoran
