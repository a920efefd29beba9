// Reading a language file or the reference whole before the profile
// functions see it, since they take any bytes for text and a file they
// cannot hold for an empty one; and knowing, at its save, that it still
// holds the bytes first read. Kept free of <windows.h>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_handle-win32.h"

namespace kelvoran {

struct WholeFile {
  // Nothing of that name: reads as empty, and may be created.
  bool absent = false;
  // Why it could not be read whole: it reads as empty and is never written.
  std::optional<std::string> unreadable;
  FileFacts facts;  // where they could be told
  std::string bytes;
  // Still open once read whole, for what else is asked of the same file.
  FileHandle file;
};

// Files of `size_limit` bytes or more are unreadable, and are not read.
WholeFile ReadWholeFile(const std::wstring& system_path, std::uint64_t size_limit);

// Why the file at `system_path` no longer holds `bytes`; nullopt when it
// does. One more read, from the system's cache as a rule.
std::optional<std::string> DifferenceFromBytes(const std::wstring& system_path,
                                               std::string_view bytes);
// The same for an open `file`, read from its start.
std::optional<std::string> DifferenceFromBytes(void* file, std::string_view bytes);

}  // namespace kelvoran
