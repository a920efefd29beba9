// Reading a profile file whole, without ever blocking and without taking a
// file that could not be read for an empty one; and knowing it again when
// it is about to be replaced.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_identity.h"

namespace kelvoran {

enum class FileState {
  kUsable,    // a regular file read to the end, or nothing of that name (empty)
  kUnusable,  // not a regular file, unreadable or too large: reads as empty, never written
};

struct FileContents {
  FileState state = FileState::kUsable;
  std::string bytes;
  // Read in parts: the file's bytes from a section header on, where
  // `bytes` ends; empty when it was read whole.
  std::string second;
  std::string reason;  // the system's word, for kUnusable
  FileIdentity identity;
};

// Files of `size_limit` bytes or more are kUnusable and are not read.
// `buffer` is memory to read into, whatever it holds.
FileContents ReadProfileFile(const std::string& path, std::uint64_t size_limit,
                             std::string buffer = {});
// As ReadProfileFile, in two parts (FileContents::second) where the file is
// of `parts_from` bytes or more and a section header begins a line just
// past its middle (PartStart); `second_buffer` is memory for the second.
FileContents ReadProfileFileInParts(const std::string& path, std::uint64_t size_limit,
                                    std::uint64_t parts_from, std::string buffer,
                                    std::string second_buffer);

// The system's reason for a failed call, from its error number.
std::string SystemReason(int error_number);

}  // namespace kelvoran
