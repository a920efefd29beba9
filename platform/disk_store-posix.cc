// The store over our own engine: a file is read and parsed at its handle's
// first operation, edited in memory and written once, when the store saves
// it at the end of its pass.
#include <algorithm>
#include <cerrno>
#include <functional>

#include "platform/background_commit.h"
#include "platform/directory_search.h"
#include "platform/disk_store.h"
#include "platform/failure.h"
#include "platform/file_reader.h"
#include "platform/platform.h"
#include "platform/profile/profile_document.h"
#include "platform/replacement.h"

namespace kelvoran {

namespace {

std::string UnableToWrite(const std::string& path) { return "Unable to write to " + path; }

class DiskFile final : public ProfileFile {
 public:
  // `spare` is the store's memory of documents gone, and `await_save` ends
  // a save under way of the file a path leads to; both outlive the file.
  DiskFile(std::string path, FileRole role, DocumentMemory& spare,
           const std::function<void(const std::string&)>& await_save)
      : path_(std::move(path)), role_(role), spare_(spare), await_save_(await_save) {}
  ~DiskFile() override {
    if (document_) spare_.KeepLarger(std::move(*document_).Release());
  }

  const std::string& path() const override { return path_; }
  NameList ListSections() override { return Loaded().ListSections(); }
  NameList ListKeys(Text section) override { return Loaded().ListKeys(section); }
  std::string ReadValue(Text section, Text key) override {
    return Loaded().ReadValue(section, key);
  }
  void WriteValue(Text section, Text key, Text value) override {
    ProfileDocument& document = Loaded();
    if (!unwritable_reason_.empty()) throw Failure(UnableToWrite(path_), unwritable_reason_);
    if (!document.WriteValue(section, key, value))
      throw Failure(UnableToWrite(path_), "the name or value cannot be written in this format");
  }
  void DeleteKey(Text section, Text key) override {
    // A file that is never written keeps its key: a deletion there fails,
    // or the change log would tell of a deletion that never happened.
    if (Loaded().DeleteKey(section, key) && !unwritable_reason_.empty())
      throw Failure(UnableToWrite(path_), unwritable_reason_);
  }

  // What the store is to write, if anything. A language file that could
  // not be read is never vouched for as in step, whether or not a change
  // was due: it fails here, and one that no operation reached is read now.
  std::optional<std::vector<std::string_view>> Changes() {
    ProfileDocument& document = Loaded();
    if (unreadable_) throw Failure(UnableToWrite(path_), unwritable_reason_);
    return document.Changes();
  }
  const FileIdentity& identity() const { return identity_; }

 private:
  ProfileDocument& Loaded() {
    if (!document_) Load();
    // What the reference holds decides what every language file loses: a
    // reference read only in part, or not at all, is not trusted.
    if (distrusted_) throw Failure("Unable to read " + path_, unwritable_reason_);
    return *document_;
  }

  void Load() {
    // Two names of one file (links): the store's own save of it under the
    // first name is no edit by someone else, once it has ended.
    await_save_(path_);
    DocumentMemory memory = std::move(spare_);
    spare_ = {};
    FileContents contents = ReadProfileFile(path_, ProfileText::kMaxSize, std::move(memory.text));
    identity_ = contents.identity;
    if (contents.state == FileState::kUnusable) {
      unwritable_reason_ = contents.reason;
      document_.emplace(std::string(), std::move(memory));
      unreadable_ = role_ == FileRole::kLanguageFile;
      distrusted_ = role_ == FileRole::kReference;
      return;
    }
    const bool unmarked_utf16 = LooksLikeUtf16WithoutMark(contents.bytes);
    document_.emplace(std::move(contents.bytes), std::move(memory));
    if (!document_->complete()) unwritable_reason_ = "the text is not valid UTF-16";
    if (unmarked_utf16 && document_->encoding() == TextEncoding::kEightBit)
      unwritable_reason_ = "UTF-16 text without a byte-order mark";
    if (document_->too_large()) {
      // UTF-16 past the engine's reach once decoded: read as empty, it
      // would be saved as the reference's keys alone.
      unwritable_reason_ = SystemReason(EFBIG);
      unreadable_ = role_ == FileRole::kLanguageFile;
    }
    distrusted_ = role_ == FileRole::kReference && !unwritable_reason_.empty();
  }

  std::string path_;
  FileRole role_;
  bool distrusted_ = false;
  bool unreadable_ = false;
  DocumentMemory& spare_;
  const std::function<void(const std::string&)>& await_save_;
  std::optional<ProfileDocument> document_;
  FileIdentity identity_;
  // Empty when the file may be written; otherwise why it may not.
  std::string unwritable_reason_;
};

}  // namespace

// A language file's save ends in two steps: its new text is written at
// once, and its flush to disk runs on in the background until the next
// save, the change log or the end of the run collects it and puts the file
// in place. Only one save is ever under way, so the first failure of a run
// is found before anything after it is written.
struct DiskStore::Impl {
  InterruptCleanup* interrupts = nullptr;
  // The memory of the last documents gone, for the next file to read into.
  DocumentMemory spare;
  BackgroundCommit commit;
  struct Pending {
    std::unique_ptr<Replacement> replacement;
    FileIdentity expected;  // the file as it was read
    bool ended = false;
    SaveTrouble trouble;  // once ended
  };
  std::optional<Pending> pending;
  // Directories whose renames are not yet durable; one flush each at the
  // end serves every rename in them. Room for the pending save's is kept.
  std::vector<std::string> unsynced;
  // The change log's new file, made before the run touches any other file.
  std::string log_name;
  std::unique_ptr<Replacement> log;

  // Ends the pending save, once. Allocates nothing.
  SaveTrouble Complete() noexcept {
    Pending& p = *pending;
    if (p.ended) return p.trouble;
    p.ended = true;
    p.trouble = commit.Wait();
    if (!p.trouble) {
      const std::string_view directory = DirectoryPart(p.replacement->target());
      if (std::find(unsynced.begin(), unsynced.end(), directory) == unsynced.end())
        unsynced.emplace_back(directory);  // reserved: allocates nothing
    }
    return p.trouble;
  }

  // Ends the pending save if `path` leads to its file; throws its failure.
  void AwaitSaveOf(const std::string& path) {
    if (!pending || pending->ended) return;
    if (IdentityOf(path).SameFile(pending->expected) ||
        ResolveLinks(path) == pending->replacement->target())
      Collect();
  }
  const std::function<void(const std::string&)> await_save = [this](const std::string& path) {
    AwaitSaveOf(path);
  };

  // Ends the pending save; throws its failure.
  void Collect() {
    if (!pending) return;
    const SaveTrouble trouble = Complete();
    if (trouble) {
      // The failure's text lives in the save: take it before the save goes.
      const Failure failure(*trouble.message, trouble.reason);
      pending.reset();
      throw failure;
    }
    pending.reset();
  }

  void SyncDirectories() noexcept {
    for (const std::string& directory : unsynced) SyncDirectory(directory);
    unsynced.clear();
  }
};

DiskStore::DiskStore(InterruptCleanup* interrupts) : impl_(std::make_unique<Impl>()) {
  impl_->interrupts = interrupts;
}

DiskStore::~DiskStore() {
  // A save that nobody collected leaves its old file.
  if (impl_->pending && !impl_->pending->ended) impl_->commit.Wait();
}

std::vector<std::string> DiskStore::ListEntries(const std::string& directory,
                                                std::string_view extension) {
  return ListEntriesWithExtension(directory, extension);
}

std::unique_ptr<ProfileFile> DiskStore::Open(const std::string& path, FileRole role) {
  return std::make_unique<DiskFile>(path, role, impl_->spare, impl_->await_save);
}

void DiskStore::Save(ProfileFile& file) {
  DiskFile& disk_file = dynamic_cast<DiskFile&>(file);
  const std::optional<std::vector<std::string_view>> bytes = disk_file.Changes();
  if (!bytes) return;
  impl_->Collect();
  const std::string failure = UnableToWrite(file.path());
  auto replacement =
      std::make_unique<Replacement>(ResolveLinks(file.path()), failure, failure, impl_->interrupts);
  replacement->Write(*bytes);
  impl_->unsynced.reserve(impl_->unsynced.size() + 1);
  Impl::Pending& pending = impl_->pending.emplace(
      Impl::Pending{std::move(replacement), disk_file.identity(), false, {}});
  impl_->commit.Start(*pending.replacement, &pending.expected);
}

void DiskStore::PrepareChangeLog(const std::string& name) {
  impl_->log = std::make_unique<Replacement>(ResolveLinks(name), "Cannot create file " + name,
                                             "Stream write error", impl_->interrupts);
  impl_->log_name = name;
}

void DiskStore::SaveChangeLog(const std::string& name,
                              const std::vector<std::string_view>& pieces) {
  impl_->Collect();
  if (!impl_->log || impl_->log_name != name) PrepareChangeLog(name);
  const std::unique_ptr<Replacement> log = std::move(impl_->log);
  log->Write(pieces);
  impl_->unsynced.reserve(impl_->unsynced.size() + 1);
  const SaveTrouble trouble = log->Commit(nullptr);
  if (trouble) throw Failure(*trouble.message, trouble.reason);
  impl_->unsynced.emplace_back(DirectoryPart(log->target()));
  impl_->SyncDirectories();
}

void DiskStore::Finish() {
  impl_->Collect();
  impl_->SyncDirectories();
}

std::optional<FailureText> DiskStore::Abandon() noexcept {
  std::optional<FailureText> first;
  if (impl_->pending) {
    // The pending save stays until the store goes: it holds the text.
    const SaveTrouble trouble = impl_->Complete();
    if (trouble) first = FailureText{*trouble.message, trouble.reason};
  }
  impl_->SyncDirectories();
  return first;
}

}  // namespace kelvoran
