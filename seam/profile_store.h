// The files of a run, reached through one object that the run owns: the
// language files and the reference as profile files, and the change log.
// The real store (disk_store.h) works on the disk; tests put an in-memory
// one in its place, which records every operation and can fail any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seam/name_list.h"
#include "seam/text_form.h"

namespace kelvoran {

// One initialization file, named by its full name. Opening it touches no
// file; its first operation reads it. Reads see the file as it was then,
// plus this handle's own writes, which stay in the handle until the store
// saves it. Writes throw Failure("Unable to write to <path>").
//
// Names and values travel as text_form.h says: as UTF-8 from a file with a
// byte-order mark, as their bytes from an 8-bit file; a listing says which
// (NameList::form), and a value read has the form of the file's names. A
// caller's name is found by its text, whatever file it came from: one name,
// one identity.
class ProfileFile {
 public:
  virtual ~ProfileFile() = default;

  virtual const std::string& path() const = 0;
  // The names stay valid as long as the handle lives, edits or not.
  virtual NameList ListSections() = 0;
  virtual NameList ListKeys(Text section) = 0;
  // The empty string when the key is absent.
  virtual std::string ReadValue(Text section, Text key) = 0;
  // Appends what ReadValue gives to `to`, where a store can with no string
  // of the value's own.
  virtual void AppendValue(Text section, Text key, std::string& to) {
    to += ReadValue(section, key);
  }
  virtual void WriteValue(Text section, Text key, Text value) = 0;
  // Deleting what is not there is no error.
  virtual void DeleteKey(Text section, Text key) = 0;
};

// A language file read in parts (ProfileStore::ReadInParts): each part is
// the file's text from one section header on, the first from its start, and
// each part's handle reaches that part alone, so that the passes over
// different parts may run at once, each on a thread of its own. The parts
// belong to the file's own handle.
class FileParts {
 public:
  virtual ~FileParts() = default;
  virtual std::size_t size() const = 0;
  virtual ProfileFile& part(std::size_t i) = 0;
  // The part that the file's operations on `section` reach: the first that
  // holds it, or the last, where a section the file lacks is added.
  virtual std::size_t PartOf(Text section) = 0;
};

// What a failure said, in text that lives as long as the store: reporting
// it allocates nothing, so that it can be reported after memory ran out.
struct FailureText {
  std::string_view message;
  std::string_view reason;  // may be empty
};

// What a file is to the run, which decides what a failed read makes of it
// (file_rules.h): a language file that cannot be read whole is never
// written; the reference is read whole or not at all, since keys past a
// break would look deleted: its first operation throws
// Failure("Unable to read <path>", reason).
enum class FileRole { kLanguageFile, kReference };

// What a store's saves do. A rehearsal makes each save of the language
// files and of the change log as far as its last step, every check and
// every write of the new text included, and then drops the new text
// instead of putting it in place: no file is changed, and no temporary
// file stays.
enum class SaveEffect { kReplace, kRehearse };

// A language file's new text, made at the end of its pass and not yet in
// the file's place. Destroying it drops the text: the file stays as it
// was, and nothing of the new text is left.
class PreparedSave {
 public:
  virtual ~PreparedSave() = default;
  // Makes the new text durable now, on the calling thread, where the store
  // can: the flushes of passes that run together overlap on the disk.
  // Commit does it otherwise. Throws Failure("Unable to write to <path>").
  virtual void Flush() {}
};

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;

  // Whether several file passes may run at once on this store, each on a
  // thread of its own, with their files' Open, operations and Prepare
  // (the reference's operations are the caller's to keep to one at a
  // time). A store that says no is used by one thread.
  virtual bool PassesRunTogether() const { return false; }

  // Names of the entries of `directory` whose name ends in `extension`, in
  // the system's order, whatever their type.
  virtual std::vector<std::string> ListEntries(const std::string& directory,
                                               std::string_view extension) = 0;

  virtual std::unique_ptr<ProfileFile> Open(const std::string& path,
                                            FileRole role = FileRole::kLanguageFile) = 0;

  // Makes a handle's writes the file's text, at the end of its file pass;
  // a file whose text did not change is not written. The save may end
  // later, while the caller goes on: its failure is then thrown by the next
  // Save, SaveChangeLog or Finish, under its own file's name, before
  // anything else is written.
  virtual void Save(ProfileFile& file) = 0;

  // For passes that run together, Save in two steps. Prepare ends the
  // file's handle and writes its new text beside it, unnamed where the
  // system can; nullptr when the text did not change.
  // Commit puts it in place; the caller commits the files in the run's
  // order, from one thread, and a commit's failure is thrown there, under
  // its own file's name. Both throw Failure("Unable to write to <path>").
  // By default the handle is kept whole until its commit, which saves it.
  virtual std::unique_ptr<PreparedSave> Prepare(std::unique_ptr<ProfileFile> file) {
    return std::make_unique<KeptFile>(std::move(file));
  }
  virtual void Commit(std::unique_ptr<PreparedSave> save) {
    Save(*dynamic_cast<KeptFile&>(*save).file);
  }

  // Reads a file opened here now, as its first operation would, so that
  // the operations that follow find it read. Throws what that operation
  // would.
  virtual void Read(ProfileFile& file) { static_cast<void>(file); }
  // Reads a language file as Read does, in parts where the store can and
  // the file is large; nullptr when it was read whole.
  virtual FileParts* ReadInParts(ProfileFile& file) {
    Read(file);
    return nullptr;
  }

  // The size in bytes of the file `path`, for the memory its pass may
  // take; 0 when not known.
  virtual std::uint64_t FileSize(const std::string& path) {
    static_cast<void>(path);
    return 0;
  }

  // Makes sure, before any language file is read, that the change log
  // `name` (relative to the working directory) can be created where it is
  // to be saved, so that a run never changes files whose record it cannot
  // keep. Throws "Cannot create file <name>". Where the store makes the
  // log's new file at once, it creates it here.
  virtual void PrepareChangeLog(const std::string& name) { static_cast<void>(name); }

  // Adds `pieces` to the change log's new file, so that a long log is not
  // held whole; it becomes the log only at SaveChangeLog. A failure to add
  // is kept, not thrown: SaveChangeLog throws it ("Stream write error"),
  // after every language file was reconciled, as a log that cannot be
  // written always was.
  virtual void AppendChangeLog(const std::string& name,
                               const std::vector<std::string_view>& pieces) = 0;

  // Replaces the change log `name` with what was appended and then
  // `pieces`, one after the other, whole or not at all. Throws "Cannot
  // create file <name>" or "Stream write error".
  virtual void SaveChangeLog(const std::string& name,
                             const std::vector<std::string_view>& pieces) = 0;

  // Ends every save under way, durably.
  virtual void Finish() = 0;

  // On the way out after a failure: ends a save still under way, so that
  // every file before the failure is saved, and returns that save's own
  // failure if it had one: it happened first, and is the one to report.
  virtual std::optional<FailureText> EndAfterFailure() noexcept = 0;

 private:
  struct KeptFile final : PreparedSave {
    explicit KeptFile(std::unique_ptr<ProfileFile> kept) : file(std::move(kept)) {}
    std::unique_ptr<ProfileFile> file;
  };
};

}  // namespace kelvoran
