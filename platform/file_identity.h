// Knowing a file again: which file a name led to, and its state then, so
// that a file replaced, rewritten or touched since is not taken for the one
// read.
#pragma once

#include <cstdint>
#include <string>

namespace kelvoran {

// On Windows the device is not asked (always 0), the inode is the file's
// index, and the time the last write's. On POSIX systems the status-change
// time makes it certain: a program may put a file's modification time back
// after an edit of the same size, as file-sync tools do, but the system
// sets this one itself at every write, and no call sets it back.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_seconds = 0, modified_nanoseconds = 0;
  std::int64_t status_changed_seconds = 0, status_changed_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
  // Whether both name one existing file, whatever its state.
  bool SameFile(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};

// The identity of what `path` (UTF-8) names now, symbolic links followed.
FileIdentity IdentityOf(const std::string& path);

}  // namespace kelvoran
