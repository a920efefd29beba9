// The store over the system's own private-profile functions. They rewrite
// the whole file at every write and report neither a full disk nor a file
// too large for them, so a language file is never edited in place: its
// first change copies it beside itself (replacement.h), the functions make
// every change of the pass on the copy, and the copy replaces the file at
// the save, once it reads back as the pass left it (copy_check-win32.h). A
// file without changes is not copied.
//
// The functions are reached through their wide forms, which take any path
// the system can name and any name; names and values cross the seam as
// UTF-8 from a file with a mark and in the code page from an 8-bit file
// (code_page_names-win32.h), as the functions write such a file.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/background_commit.h"
#include "platform/change_log_file.h"
#include "platform/code_page_names-win32.h"
#include "platform/copy_check-win32.h"
#include "platform/directory_search.h"
#include "platform/disk_store.h"
#include "platform/file_handle-win32.h"
#include "platform/file_reader-win32.h"
#include "platform/interrupts.h"
#include "platform/profile_functions-win32.h"
#include "platform/replacement.h"
#include "platform/system_reason-win32.h"
#include "platform/wide_text-win32.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"
#include "text/text_encoding.h"
#include "text/utf8.h"

namespace kelvoran {

namespace {

// What the functions of a 32-bit process can hold: they parse a file into
// about six times its size at once, and a file they cannot hold reads as
// empty, or as its beginning, and is then rewritten as such. Well below
// where Wine gives up (about 300 MB), with room for the reference's copy.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{64} << 20;

// The longest value the functions pass on whole: the system's counted
// strings hold 65,535 bytes, terminator included.
constexpr std::size_t kMaxValueLength = 32766;

constexpr const char* kPathTooLong = "the path is too long for the profile functions";

// The system's reason for a failed call; a call that failed without saying
// why gets a word of ours rather than "The operation completed successfully".
std::string ReasonOr(const char* otherwise) {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? std::string(otherwise) : SystemReason(error);
}

class SystemProfileFile;

// The store itself, which its files reach.
struct SystemStore {
  InterruptCleanup* interrupts = nullptr;
  SaveEffect effect = SaveEffect::kReplace;
  // The functions read the reference afresh at every call, where the Linux
  // build reads it once: a save first makes sure it is still the one read.
  SystemProfileFile* reference = nullptr;
  // Entries listed whose names differ from another's only in letter case,
  // folded, with their folder: possible where Wine sits on a folder that
  // tells case, and the functions' cache would serve one for the other.
  std::unordered_set<std::wstring> case_twins;

  // A language file's save ends in two steps, as on POSIX (disk_store.h):
  // the pass's checks at once, and the flush, the copy's check and the
  // rename on the helper while the next file is reconciled, until the next
  // save, the change log or the end of the run awaits it. Only one save is
  // ever under way, so the first failure of a run is found before anything
  // after it takes a file's place.
  struct Pending {
    std::unique_ptr<Replacement> copy;
    std::string original;   // the file's bytes as first read
    FileIdentity expected;  // the file as first read
    bool ended = false;
    SaveTrouble trouble;  // once ended
  };
  std::optional<Pending> pending;
  BackgroundCommit commit;

  // Ends the pending save, once. Allocates nothing.
  SaveTrouble EndPendingSave() noexcept {
    Pending& p = *pending;
    if (!p.ended) {
      p.ended = true;
      p.trouble = commit.Wait();
    }
    return p.trouble;
  }

  // Waits for the pending save to end, and throws its failure.
  void AwaitPendingSave() {
    if (pending) LetGo(pending, EndPendingSave());
  }

  // Whether a file just read is the one the pending save replaces (two
  // names of one file: links), which must then be read again once it has.
  bool Saving(const FileIdentity& file) const {
    return pending && !pending->ended && file.SameFile(pending->expected);
  }
};

class SystemProfileFile final : public ProfileFile {
 public:
  SystemProfileFile(SystemStore& store, std::string path, FileRole role)
      : store_(store),
        path_(std::move(path)),
        shown_(CodePageFromUtf8(path_)),
        role_(role),
        verdict_(shown_, role) {
    if (role_ == FileRole::kReference) store_.reference = this;
    if (store_.case_twins.contains(Fold(WideFromUtf8(path_))))
      verdict_.Refuse("another file of the folder has this name in other letter case");
  }
  ~SystemProfileFile() override {
    if (store_.reference == this) store_.reference = nullptr;
    if (copy_) ForgetCached(copy_profile_);
  }

  // Throws when the reference is no longer the file its first read found.
  void CheckStillAsRead() const {
    if (!inspected_) return;
    const std::optional<FileFacts> now = watch_ ? watch_->Now() : FactsAt(system_path_);
    if (!now || now->identity != facts_.identity)
      throw Failure(UnableToRead(shown_), kChangedDuringRun);
  }

  const std::string& path() const override { return path_; }

  NameList ListSections() override {
    if (!Readable()) return {};
    return Names(ReadGrowing(nullptr, nullptr, ReadPath(), kListingStart, 2));
  }
  NameList ListKeys(Text section) override {
    if (!Readable()) return {};
    const std::wstring wide_section = WideOf(section);
    return Names(ReadGrowing(wide_section.c_str(), nullptr, ReadPath(), kListingStart, 2));
  }
  std::string ReadValue(Text section, Text key) override {
    if (!Readable()) return {};
    const std::wstring wide_section = WideOf(section), wide_key = WideOf(key);
    const std::wstring wide =
        ReadGrowing(wide_section.c_str(), wide_key.c_str(), ReadPath(), kValueStart, 1);
    return TextOf(wide, form_);
  }

  void WriteValue(Text section, Text key, Text value) override {
    Inspected();
    verdict_.CheckWritable();
    Edit edit{WideOf(section), WideOf(key), WideOf(value)};
    if (edit.value->size() > kMaxValueLength)
      verdict_.FailWrite("the value of " + Shown(key) + " in [" + Shown(section) + "] is " +
                         std::to_string(edit.value->size()) +
                         " characters long; the profile functions write at most " +
                         std::to_string(kMaxValueLength));
    Change(std::move(edit));
  }
  void DeleteKey(Text section, Text key) override {
    // What reads as empty holds nothing to delete.
    if (!Readable()) return;
    // A file never to be written fails a deletion only of a key it holds:
    // deleting what is not there is no error.
    if (!verdict_.writable()) {
      if (Holds(section, key)) verdict_.CheckWritable();
      return;
    }
    Change(Edit{WideOf(section), WideOf(key), std::nullopt});
  }

  // Puts the copy in the file's place, once it reads back as the pass left
  // it; a file without changes has no copy and stays as it is.
  void Commit() {
    // A file that no operation reached is read now, as one that could not
    // be read fails here.
    Inspected();
    verdict_.CheckInStep();
    read_file_.Close();
    if (!copy_) return;
    if (store_.reference != nullptr) store_.reference->CheckStillAsRead();
    if (store_.effect == SaveEffect::kRehearse) {
      // Checked as a save checks; the copy goes instead of the file.
      if (facts_.identity.exists)
        if (const std::optional<std::string> changed =
                DifferenceFromBytes(system_path_, read_bytes_))
          throw Failure(UnableToWrite(shown_), *changed);
      const std::string difference = CopyDifference(read_bytes_, CopyBytes(), edits_);
      if (!difference.empty()) throw Failure(UnableToWrite(shown_), difference);
      copy_.reset();
      edits_.clear();
      return;
    }
    // The earlier save ends first: its failure is the run's first.
    store_.AwaitPendingSave();
    SystemStore::Pending& pending = store_.pending.emplace(
        SystemStore::Pending{std::move(copy_), std::move(read_bytes_), facts_.identity, false, {}});
    // The copy is checked as the disk holds it, right before it takes the
    // file's place; the file, by its identity and, as the identity misses a
    // same-size edit whose time was put back (file-sync tools make them),
    // by its bytes.
    pending.copy->CheckBytesWith(
        [&original = pending.original, edits = std::move(edits_)](std::string_view bytes) {
          return CopyDifference(original, bytes, edits);
        });
    edits_.clear();
    if (facts_.identity.exists) pending.copy->ExpectBytes(pending.original);
    store_.commit.Start(*pending.copy, &pending.expected);
  }

 private:
  // Reads the file once, before the functions see it: they take any bytes
  // for text, and a file they cannot hold for an empty one.
  void Inspected() {
    verdict_.CheckNotRefused();
    if (!inspected_) Inspect();
    verdict_.CheckTrusted();
  }

  void Inspect() {
    inspected_ = true;
    system_path_ = SystemPath(path_);
    WholeFile whole = ReadWholeFile(system_path_, kMaxFileSize);
    if (store_.Saving(whole.facts.identity)) {
      // Open, the file could not be replaced.
      whole.file.Close();
      store_.AwaitPendingSave();
      whole = ReadWholeFile(system_path_, kMaxFileSize);
    }
    facts_ = whole.facts;
    if (whole.absent) return;
    // What cannot be read whole reads as empty and is never written; it is
    // no empty reference, and no language file in step (file_rules.h).
    if (whole.unreadable) {
      verdict_.Unreadable(*whole.unreadable);
      return;
    }
    std::string bytes = std::move(whole.bytes);
    profile_path_ = ProfilePath(path_);
    if (profile_path_.empty()) {
      verdict_.Unreadable(kPathTooLong);
      return;
    }
    readable_ = true;
    // Looked at again at every save.
    if (role_ == FileRole::kReference) watch_ = FolderEntry::Of(path_, facts_);
    if (role_ == FileRole::kLanguageFile) {
      read_bytes_ = bytes;
      // Kept open for its first change, which asks it where its bytes live
      // and what rights it has.
      read_file_ = std::move(whole.file);
    }
    const bool unmarked_utf16 = LooksLikeUtf16WithoutMark(bytes);
    const DecodedText decoded = DecodeText(std::move(bytes));
    if (decoded.encoding != TextEncoding::kEightBit) form_ = TextForm::kUnicode;
    // The functions rewrite the whole file from what they parsed: a stray
    // byte of a UTF-8 file would come back as U+FFFD, and a value would end
    // at a NUL, in lines the pass never touched.
    std::string not_written_back;
    if (decoded.encoding == TextEncoding::kUtf8WithMark && !IsValidUtf8(decoded.text))
      not_written_back = "the text is not valid UTF-8";
    if (decoded.text.find('\0') != std::string::npos)
      not_written_back = "the text holds a NUL character";
    verdict_.Decoded(decoded.encoding, decoded.complete, unmarked_utf16,
                     std::move(not_written_back));
  }

  // Whether the functions are asked at all; a file they are not asked
  // about reads as empty.
  bool Readable() {
    Inspected();
    return readable_ || copy_;
  }

  const std::wstring& ReadPath() const { return copy_ ? copy_profile_ : profile_path_; }

  void Change(Edit edit) {
    if (!copy_) MakeCopy();
    const wchar_t* value = edit.value ? edit.value->c_str() : nullptr;
    // The rewrite may create the copy afresh after an interrupt removed it.
    const NamingStep step(store_.interrupts);
    if (!step.allowed()) throw Failure(UnableToWrite(shown_), "interrupted");
    if (!WritePrivateProfileStringW(edit.section.c_str(), edit.key.c_str(), value,
                                    copy_profile_.c_str()))
      throw Failure(UnableToWrite(shown_), ReasonOr("the profile functions refused the change"));
    edits_.push_back(std::move(edit));
  }

  // The copy that the pass changes, of the very text the pass has read.
  void MakeCopy() {
    // A file the user made read-only stays as it is, whoever runs the tool.
    if (facts_.identity.exists && (facts_.attributes & FILE_ATTRIBUTE_READONLY))
      throw Failure(UnableToWrite(shown_), SystemReason(ERROR_ACCESS_DENIED));
    const std::string failure = UnableToWrite(shown_);
    // A symbolic link stays a link: the file it leads to is replaced.
    // The copy is of the very bytes the pass has read; the save finds a
    // change of the file made since, by its bytes and by its identity.
    if (!facts_.identity.exists) CheckUnchanged();
    // The file still open from its first read is asked where its bytes live
    // and what rights it has, sparing two openings.
    std::string target =
        read_file_.valid() ? ResolveLinks(path_, read_file_.get()) : ResolveLinks(path_);
    auto copy =
        std::make_unique<Replacement>(std::move(target), failure, failure, store_.interrupts,
                                      read_bytes_, read_file_.valid() ? read_file_.get() : nullptr);
    read_file_.Close();
    copy_profile_ = ProfilePath(copy->HandOver());
    if (copy_profile_.empty()) throw Failure(failure, kPathTooLong);
    copy_ = std::move(copy);
  }

  // The copy's bytes as the disk holds them: the functions keep recent
  // files parsed, and what is checked must be what would replace the file.
  std::string CopyBytes() const {
    WholeFile whole = ReadWholeFile(SystemPath(copy_->HandOver()), kMaxFileSize);
    if (whole.absent || whole.unreadable)
      throw Failure(
          UnableToWrite(shown_),
          "the copy cannot be read back: " +
              (whole.unreadable ? *whole.unreadable : SystemReason(ERROR_FILE_NOT_FOUND)));
    return std::move(whole.bytes);
  }

  void CheckUnchanged() const {
    const std::optional<FileFacts> now = FactsAt(system_path_);
    if (!now) throw Failure(UnableToWrite(shown_), LastSystemReason());
    if (now->identity != facts_.identity) throw Failure(UnableToWrite(shown_), kChangedDuringRun);
    if (now->attributes & FILE_ATTRIBUTE_READONLY)
      throw Failure(UnableToWrite(shown_), SystemReason(ERROR_ACCESS_DENIED));
  }

  // Whether the section holds the key, as the functions match names.
  bool Holds(Text section, Text key) const {
    const std::wstring wanted = Fold(TrimBlanks(WideOf(key)));
    const std::wstring wide_section = WideOf(section);
    const std::wstring listing =
        ReadGrowing(wide_section.c_str(), nullptr, ReadPath(), kListingStart, 2);
    for (const std::wstring_view name : Split(listing))
      if (Fold(name) == wanted) return true;
    return false;
  }

  NameList Names(const std::wstring& listing) const { return NamesOf(listing, form_); }

  SystemStore& store_;
  std::string path_;   // UTF-8
  std::string shown_;  // in the code page, for messages
  FileRole role_;
  FileVerdict verdict_;

  bool inspected_ = false;
  bool readable_ = false;
  // How its names and values travel: as UTF-8 from a file with a mark.
  TextForm form_ = TextForm::kEightBit;
  FileFacts facts_;
  std::string read_bytes_;            // a language file's bytes as first read
  FileHandle read_file_;              // and the file they were read from, until its first change
  std::optional<FolderEntry> watch_;  // the reference's, where its folder tells it
  std::wstring system_path_;          // for the file functions
  std::wstring profile_path_;         // for the profile functions

  std::unique_ptr<Replacement> copy_;  // from the pass's first change on
  std::wstring copy_profile_;
  std::vector<Edit> edits_;
};

}  // namespace

struct DiskStore::Impl {
  SystemStore store;
  // The change log's new file, from PrepareChangeLog on.
  std::optional<ChangeLogFile> log;
};

DiskStore::DiskStore(InterruptCleanup* interrupts, SaveEffect effect)
    : impl_(std::make_unique<Impl>()) {
  impl_->store.interrupts = interrupts;
  impl_->store.effect = effect;
}
DiskStore::~DiskStore() {
  // A save that nobody awaited ends before its text goes.
  SystemStore& store = impl_->store;
  if (store.pending && !store.pending->ended) store.commit.Wait();
}

std::vector<std::string> DiskStore::ListEntries(const std::string& directory,
                                                std::string_view extension) {
  std::vector<std::string> names = ListEntriesWithExtension(directory, extension);
  std::unordered_map<std::wstring, int> seen;
  for (const std::string& name : names) ++seen[Fold(WideFromUtf8(directory + name))];
  for (const auto& [folded, count] : seen)
    if (count > 1) impl_->store.case_twins.insert(folded);
  return names;
}

std::unique_ptr<ProfileFile> DiskStore::Open(const std::string& path, FileRole role) {
  return std::make_unique<SystemProfileFile>(impl_->store, path, role);
}

// The profile functions keep one cache for the whole process.
bool DiskStore::PassesRunTogether() const { return false; }

void DiskStore::Save(ProfileFile& file) { dynamic_cast<SystemProfileFile&>(file).Commit(); }

std::unique_ptr<PreparedSave> DiskStore::Prepare(std::unique_ptr<ProfileFile> file) {
  return ProfileStore::Prepare(std::move(file));
}

void DiskStore::Commit(std::unique_ptr<PreparedSave> save) {
  ProfileStore::Commit(std::move(save));
}

std::uint64_t DiskStore::FileSize(const std::string& path) { return ProfileStore::FileSize(path); }

void DiskStore::Read(ProfileFile& file) { ProfileStore::Read(file); }

// The system's profile functions read a file whole, for the whole process.
FileParts* DiskStore::ReadInParts(ProfileFile& file) { return ProfileStore::ReadInParts(file); }

void DiskStore::ReadInPartsFrom(std::uint64_t bytes) { static_cast<void>(bytes); }

void DiskStore::PrepareChangeLog(const std::string& name) {
  // A log the user made read-only is not replaced by a writable one.
  impl_->log.emplace(
      std::make_unique<Replacement>(ResolveLinks(name), CannotCreate(CodePageFromUtf8(name)),
                                    kStreamWriteError, impl_->store.interrupts),
      name);
}

void DiskStore::AppendChangeLog(const std::string& name,
                                const std::vector<std::string_view>& pieces) {
  if (!impl_->log || !impl_->log->Is(name)) PrepareChangeLog(name);
  impl_->log->Append(pieces);
}

void DiskStore::SaveChangeLog(const std::string& name,
                              const std::vector<std::string_view>& pieces) {
  impl_->store.AwaitPendingSave();
  if (!impl_->log || !impl_->log->Is(name)) PrepareChangeLog(name);
  const std::unique_ptr<Replacement> log = impl_->log->Complete(pieces);
  if (impl_->store.effect == SaveEffect::kRehearse) return;
  if (const SaveTrouble trouble = log->Commit(nullptr))
    throw Failure(*trouble.message, trouble.reason);
}

void DiskStore::Finish() { impl_->store.AwaitPendingSave(); }

std::optional<FailureText> DiskStore::EndAfterFailure() noexcept {
  SystemStore& store = impl_->store;
  // The pending save stays until the store goes: it holds the text.
  if (!store.pending) return std::nullopt;
  const SaveTrouble trouble = store.EndPendingSave();
  if (!trouble) return std::nullopt;
  return FailureText{*trouble.message, trouble.reason};
}

}  // namespace kelvoran
