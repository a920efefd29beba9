// Knowing a file again: which file a name led to, and its state then, so
// that a file replaced, rewritten or touched since is not taken for the one
// read.
#pragma once

#include <cstdint>
#include <string>

namespace kelvoran {

// On Windows the device is the volume's serial number, the inode the file's
// index, and the time the last write's.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_seconds = 0, modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` (UTF-8) names now, symbolic links followed.
FileIdentity IdentityOf(const std::string& path);

}  // namespace kelvoran
