// Reading a profile file whole, without ever blocking and without taking a
// file that could not be read for an empty one; and knowing it again when
// it is about to be replaced.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_identity.h"

namespace kelvoran {

enum class FileState {
  kAbsent,    // nothing of that name: reads as empty, may be created
  kReadable,  // a regular file, read to the end
  kUnusable,  // not a regular file, unreadable or too large: reads as empty, never written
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

// The system's reason for a failed call, from its error number.
std::string SystemReason(int error_number);

}  // namespace kelvoran
