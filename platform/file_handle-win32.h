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

// One name of a folder, asked again and again of the folder's listing
// through a handle on the folder kept open: under Wine one request to its
// server, where FactsAt opens and closes the file in three. The listing is
// read afresh at every call, so that it tells a file put in the name's
// place as FactsAt would; the folder itself cannot be moved or removed
// while it is watched.
class FolderEntry {
 public:
  // Watches `path` (UTF-8) once its folder's listing tells the file as
  // `expected` tells it, its facts through an open handle; nullopt when it
  // does not (on Windows a link is listed as itself).
  static std::optional<FolderEntry> Of(const std::string& path, const FileFacts& expected);
  // As FactsAt.
  std::optional<FileFacts> Now() const;

 private:
  FolderEntry(FileHandle folder, std::wstring name);
  FileHandle folder_;
  std::wstring name_;
};

}  // namespace kelvoran
