// A file's new text, written beside it and put in its place whole, so that
// the old text or the new one is there at every moment: the new file has
// no name until it is complete and flushed (where the system offers such
// files), is then linked in under a temporary name and renamed over the
// old one. On Windows it is named from the start, and the profile functions
// may edit it by that name before it takes the old one's place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_identity.h"

namespace kelvoran {

class InterruptCleanup;

// Why a step of a save failed, in text that needs no allocation.
struct SaveTrouble {
  const std::string* message = nullptr;  // nullptr: no trouble
  const char* reason = "";
  explicit operator bool() const { return message != nullptr; }
};

class Replacement {
 public:
  // Temporary names tried, each another, while the one tried is taken.
  static constexpr unsigned kAttempts = 100;

  // Checks that `target` may be replaced (nothing there, or a regular file
  // whose permission bits let it be written: a user who made a file
  // read-only means it, so even root does not replace it) and creates the
  // new file in its directory, with the old file's permission bits and,
  // where it may, its owner, holding `text`. `target` has no symbolic link
  // to follow. Throws Failure(create_failure, reason), or
  // Failure(write_failure, reason) when `text` cannot be written.
  Replacement(std::string target, std::string create_failure, std::string write_failure,
              InterruptCleanup* interrupts, std::string_view text = {});
  // Windows only: the same, with `target` already open as `target_file`,
  // which is asked for its rights rather than opened again.
  Replacement(std::string target, std::string create_failure, std::string write_failure,
              InterruptCleanup* interrupts, std::string_view text, void* target_file);
  ~Replacement();  // an uncommitted new file is removed
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  const std::string& target() const { return target_; }

  // Throws Failure(write_failure, reason).
  void Write(const std::vector<std::string_view>& pieces);

  // Windows only: the new file's name, for the profile functions, which
  // reach a file by its name alone. There the new file is open only while
  // a call of this class runs, so that an interrupt finds it closed.
  const std::string& HandOver();

  // POSIX only: flushes the new file to disk now, on the calling thread,
  // so that Commit need not. Throws Failure(write_failure, reason).
  void Flush();

  // Windows only: Commit first gives `check` the new file's bytes, flushed,
  // as the disk holds them, on the one opening that then puts the file in
  // place; a reason it returns stops the save.
  void CheckBytesWith(std::function<std::string(std::string_view)> check) {
    check_ = std::move(check);
  }
  // Windows only: Commit also checks that the target still holds `bytes`
  // (kept by the caller until then), as Windows keeps no status-change time
  // that a program cannot set back.
  void ExpectBytes(std::string_view bytes) { expected_bytes_ = bytes; }

  // Flushes the new file to disk, checks that the target is still
  // `expected` (when given), then puts the new file in its place. Nothing
  // checks and replaces in one step: the check comes as late as it can,
  // right before the rename, and finds an editor's save made during the
  // run. On trouble the new file is removed and the target left as it is.
  // Allocates nothing.
  SaveTrouble Commit(const FileIdentity* expected) noexcept;

 private:
  void Discard() noexcept;
  bool Link() noexcept;

  std::string target_, create_failure_, write_failure_;
  InterruptCleanup* interrupts_;
  std::string name_;    // the temporary name, fixed length, beside the target
  int fd_ = -1;         // POSIX
  std::string reason_;  // the system's word on a trouble, where it is no constant
  bool named_ = false;  // whether the new file has `name_` yet
  bool flushed_ = false;
  bool committed_ = false;
  // Windows: what Commit checks the new file and the target with.
  std::function<std::string(std::string_view)> check_;
  std::optional<std::string_view> expected_bytes_;
};

// Where the bytes of `path` live: a symbolic link is followed to its target,
// which is replaced, so that the link stays a link.
std::string ResolveLinks(std::string path);
// Windows: the same for `path` already open as `file`, sparing an opening.
std::string ResolveLinks(std::string path, void* file);

// Makes the renames in `directory` durable; a file system that cannot do so
// still has them.
void SyncDirectory(const std::string& directory) noexcept;

}  // namespace kelvoran
