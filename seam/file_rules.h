// The rules every store applies to a profile file, whatever reads and
// writes its bytes: what a read tells the run, and the one text of each
// failure. A store tells a file's verdict what its read found; the verdict
// decides once, and the file's operations ask it before they act.
//
// A read ends in one of three ways:
//   - usable: the file reads as it is and may be written (a file that is
//     not there reads as empty and may be created);
//   - never to be written, with its reason: what could not be read at all
//     reads as empty, and a text that did not decode to the end reads as
//     far as it decoded; any change to it fails, and a language file that
//     could not be read is never vouched for as in step either;
//   - not to be trusted, for the reference: what it holds decides what
//     every language file loses, so a reference that was not read whole
//     stops the run at its first operation.
#pragma once

#include <string>
#include <string_view>

#include "seam/profile_store.h"
#include "text/text_encoding.h"

namespace kelvoran {

// The tool's own reasons, where the system has no word for it.
inline constexpr const char* kChangedDuringRun = "the file changed during the run";
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kBrokenUtf16 = "the text is not valid UTF-16";
inline constexpr const char* kUnmarkedUtf16 = "UTF-16 text without a byte-order mark";
inline constexpr const char* kInexpressible = "the name or value cannot be written in this format";

// The messages of the run's failures; `shown` is a path as messages give
// it: a profile file's, the change log's, the program folder's.
std::string UnableToRead(std::string_view shown);
std::string UnableToWrite(std::string_view shown);
std::string CannotCreate(std::string_view shown);
std::string UnableToList(std::string_view shown);
inline constexpr const char* kStreamWriteError = "Stream write error";

class FileVerdict {
 public:
  FileVerdict(std::string shown, FileRole role) : shown_(std::move(shown)), role_(role) {}

  // What the read found; a file that was read whole and decoded is told
  // by Decoded alone. The file is there but could not be read whole (not
  // a regular file, no permission, too large for the store, shorter than
  // it was, a path the store cannot reach it by): it reads as empty and is
  // never written; a language file fails its save even with nothing to
  // write, and a reference is not trusted.
  void Unreadable(std::string reason);
  // The text read, as it decoded: `complete` when it decoded to the end;
  // `looks_unmarked_utf16` as LooksLikeUtf16WithoutMark said of its bytes;
  // `not_written_back`, when not empty, why the store could not write the
  // text back as it was read. Broken UTF-16, UTF-16 that lost its mark and
  // so reads as 8-bit text, or a text the store would not write back, is
  // never written, and such a reference is not trusted.
  void Decoded(TextEncoding encoding, bool complete, bool looks_unmarked_utf16,
               std::string not_written_back = {});
  // Before any read: the file is not to be touched at all (a name the
  // store would take for another's), and every operation fails.
  void Refuse(std::string reason);

  // Before the file is read: throws for a file refused, for the reference
  // Failure(UnableToRead, reason), for a language file
  // Failure(UnableToWrite, reason).
  void CheckNotRefused() const;

  // Before each operation: throws Failure(UnableToRead, reason) for a
  // reference not to be trusted.
  void CheckTrusted() const;
  // Before each change: throws Failure(UnableToWrite, reason) for a file
  // never to be written.
  void CheckWritable() const;
  // Before a file is taken to be in step (saved, or found to need no
  // save): throws Failure(UnableToWrite, reason) for a language file that
  // could not be read.
  void CheckInStep() const;
  bool writable() const { return reason_.empty(); }
  // Throws Failure(UnableToWrite, reason).
  [[noreturn]] void FailWrite(const std::string& reason) const;

 private:
  std::string shown_;
  FileRole role_;
  std::string reason_;  // empty while the file may be written
  bool trusted_ = true;
  bool unread_ = false;  // a language file that could not be read
  bool refused_ = false;
};

}  // namespace kelvoran
