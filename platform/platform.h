// The seam between the reconciler and the operating system. Nothing here
// names a platform type; the build picks the -posix or -win32 files that
// implement it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_list.h"

namespace kelvoran {

// Called once, first: sets the process up for a run that reads, edits and
// frees one large file after another.
void PrepareProcess();

// Full path of the running executable. On POSIX this is the path it was
// started by (`argv0`, looked up on PATH when it has no '/'), symbolic links
// not resolved, so that a link to the tool placed in a language folder works
// on that folder; the system's own answer is the fallback. Windows ignores
// `argv0` and asks the system.
std::string ExecutablePath(const char* argv0);

// Split at the last path separator: '/' on POSIX; '\\', '/' and ':' on
// Windows. The directory part keeps the separator; with none, it is empty.
std::string_view DirectoryPart(std::string_view path);
std::string_view NamePart(std::string_view path);

// Names of the entries of `directory` whose name ends in `extension`
// (".lng"), letter case of the extension ignored as the system's search
// ignores it. Nothing is skipped for its type or attributes; the order is
// the system's. `directory` is empty or ends with a separator.
std::vector<std::string> ListEntriesWithExtension(const std::string& directory,
                                                  std::string_view extension);

// Only 'A'-'Z' change; every other byte stays.
std::string AsciiLower(std::string_view text);

// Equality with ASCII letter case folded, every other byte compared as is:
// the comparison of the string-list search and of section and key names.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// When a save's new text is in place: before ReplaceFileContents returns, or
// later, so that the disk's flush of one file overlaps the caller's work on
// the next. A later save ends at the next save of any file or at
// FinishSaves(), which throw its failure under its own message.
enum class SaveCompletion { kBeforeReturn, kMayFinishLater };

// One initialization file, named by its full name. Creating a handle touches
// no file. Reads see the file as it is at the handle's first operation plus
// the handle's own writes. Writes throw Failure("Unable to write to <path>").
// Save() makes the writes durable (see SaveCompletion for when); it must be
// called once, at the end of the file pass, and writes the file only when its
// text changed.
class ProfileFile {
 public:
  explicit ProfileFile(std::string path);
  ~ProfileFile();
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;

  const std::string& path() const { return path_; }

  // The names stay valid as long as the handle lives, edits or not.
  NameList ListSections();
  NameList ListKeys(std::string_view section);
  // The empty string when the key is absent.
  std::string ReadValue(std::string_view section, std::string_view key);
  void WriteValue(std::string_view section, std::string_view key, std::string_view value);
  // Deleting what is not there is no error.
  void DeleteKey(std::string_view section, std::string_view key);
  void Save(SaveCompletion completion = SaveCompletion::kBeforeReturn);

 private:
  struct Impl;
  Impl& Loaded();  // the engine's lazy load; unused where the system reads
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

// Replaces the file `path` with `pieces`, one after the other, so that the
// old or the new text is there at every moment: a new file beside it,
// flushed to disk, renamed over it. The text may lie in pieces, as an edited
// file or a long log does, so that it is never copied whole. Permission bits
// of an existing file are kept, and a file that they make read-only is
// refused; a symbolic link is followed and stays. A failure removes the new
// file, leaves the old one and throws Failure(create_failure) when the file
// cannot be created or replaced, Failure(write_failure) when writing or
// flushing it fails, each with the system's reason.
void ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                         const std::string& create_failure, const std::string& write_failure,
                         SaveCompletion completion = SaveCompletion::kBeforeReturn);

// Ends every save still under way and makes the renames durable.
void FinishSaves();
// The same on the way out after a failure: nothing is thrown, and a save
// that fails now leaves its old file.
void FinishSavesAfterFailure() noexcept;

}  // namespace kelvoran
