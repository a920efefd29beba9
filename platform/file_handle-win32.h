// A handle of the system's on a file, closed when it goes, and what a file
// shows of itself: its identity and its attributes. Kept free of
// <windows.h>, like wide_text-win32.h: a handle is a pointer there.
#pragma once

#include <optional>
#include <string>

#include "platform/file_identity.h"

namespace kelvoran {

class FileHandle {
 public:
  FileHandle();  // none
  explicit FileHandle(void* handle);
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;

  void* get() const { return handle_; }
  bool valid() const;
  // False, with the system's reason kept, when the close failed.
  bool Close();

 private:
  void* handle_;
};

struct FileFacts {
  FileIdentity identity;
  unsigned long attributes = 0;
};

// What an open file is; nullopt when that cannot be told. Its volume is not
// asked: that goes to the volume's driver (under Wine, another process), the
// dearest part by far, and an identity is only ever compared with an
// earlier one of the same path, which does not move to another volume
// during a run.
std::optional<FileFacts> FactsOf(void* handle);
// What `path` names now, symbolic links followed: an identity that does not
// exist when nothing is there, nullopt when that cannot be told.
std::optional<FileFacts> FactsAt(const std::wstring& path);

}  // namespace kelvoran
