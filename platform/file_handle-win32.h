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

// What an open file is; nullopt when that cannot be told. Asking for the
// volume's serial number goes to the volume's driver (under Wine, another
// process), the dearest part by far: a look again at a file already seen
// (`seen`, an existing file's identity) takes that look's volume as
// given, as a path does not move to another volume during a run.
std::optional<FileFacts> FactsOf(void* handle, const FileIdentity* seen = nullptr);
// What `path` names now, symbolic links followed: an identity that does not
// exist when nothing is there, nullopt when that cannot be told.
std::optional<FileFacts> FactsAt(const std::wstring& path, const FileIdentity* seen = nullptr);

}  // namespace kelvoran
