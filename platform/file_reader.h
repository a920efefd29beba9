// Reading a profile file whole, without ever blocking and without taking a
// file that could not be read for an empty one; and knowing it again when
// it is about to be replaced.
#pragma once

#include <cstdint>
#include <string>

namespace kelvoran {

enum class FileState {
  kAbsent,    // nothing of that name: reads as empty, may be created
  kReadable,  // a regular file, read to the end
  kUnusable,  // not a regular file, unreadable or too large: reads as empty, never written
};

// Which file a name led to, and its state then: a file replaced, rewritten
// or touched since differs in one of these. The status-change time makes it
// certain: a program may put a file's modification time back after an edit
// of the same size, as file-sync tools do, but the system sets this one
// itself at every write, and no call sets it back.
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

struct FileContents {
  FileState state = FileState::kAbsent;
  std::string bytes;
  std::string reason;  // the system's word, for kUnusable
  FileIdentity identity;
};

// Files of `size_limit` bytes or more are kUnusable and are not read.
// `buffer` is memory to read into, whatever it holds.
FileContents ReadProfileFile(const std::string& path, std::uint64_t size_limit,
                             std::string buffer = {});

// The identity of what `path` names now, symbolic links followed.
FileIdentity IdentityOf(const std::string& path);

// The system's reason for a failed call, from its error number.
std::string SystemReason(int error_number);

}  // namespace kelvoran
