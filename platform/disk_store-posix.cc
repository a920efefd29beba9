// The store over our own engine: a file is read and parsed at its handle's
// first operation, edited in memory and written once, when the store saves
// it at the end of its pass.
#include <algorithm>
#include <cerrno>
#include <functional>

#include "engine/profile_document.h"
#include "platform/background_commit.h"
#include "platform/change_log_file.h"
#include "platform/directory_search.h"
#include "platform/disk_store.h"
#include "platform/file_reader-posix.h"
#include "platform/replacement.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {

class DiskFile final : public ProfileFile {
 public:
  // `spare` is the store's memory of documents gone, and `await_save` ends
  // a save under way of the file a path leads to; both outlive the file.
  DiskFile(std::string path, FileRole role, DocumentMemory& spare,
           const std::function<void(const std::string&)>& await_save)
      : path_(std::move(path)), verdict_(path_, role), spare_(spare), await_save_(await_save) {}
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
    verdict_.CheckWritable();
    if (!document.WriteValue(section, key, value)) verdict_.FailWrite(kInexpressible);
  }
  void DeleteKey(Text section, Text key) override {
    // A file that is never written keeps its key: a deletion there fails,
    // or the change log would tell of a deletion that never happened.
    if (Loaded().DeleteKey(section, key)) verdict_.CheckWritable();
  }

  // What the store is to write, if anything; a file that no operation
  // reached is read now, as one that could not be read fails here.
  std::optional<std::vector<std::string_view>> Changes() {
    ProfileDocument& document = Loaded();
    verdict_.CheckInStep();
    return document.Changes();
  }
  const FileIdentity& identity() const { return identity_; }

 private:
  ProfileDocument& Loaded() {
    if (!document_) Load();
    verdict_.CheckTrusted();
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
      verdict_.Unreadable(contents.reason);
      document_.emplace(std::string(), std::move(memory));
      return;
    }
    const bool unmarked_utf16 = LooksLikeUtf16WithoutMark(contents.bytes);
    document_.emplace(std::move(contents.bytes), std::move(memory));
    verdict_.Decoded(document_->encoding(), document_->complete(), unmarked_utf16);
    // UTF-16 past the engine's reach once decoded: read as empty, it would
    // be saved as the reference's keys alone.
    if (document_->too_large()) verdict_.Unreadable(SystemReason(EFBIG));
  }

  std::string path_;
  FileVerdict verdict_;
  DocumentMemory& spare_;
  const std::function<void(const std::string&)>& await_save_;
  std::optional<ProfileDocument> document_;
  FileIdentity identity_;
};

}  // namespace

// A language file's save ends in two steps: its new text is written at
// once, and its flush to disk runs on in the background until the next
// save, the change log or the end of the run awaits it and puts the file
// in place. Only one save is ever under way, so the first failure of a run
// is found before anything after it is written.
struct DiskStore::Impl {
  InterruptCleanup* interrupts = nullptr;
  SaveEffect effect = SaveEffect::kReplace;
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
  std::optional<ChangeLogFile> log;

  // Ends the pending save, once. Allocates nothing.
  SaveTrouble EndPendingSave() noexcept {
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

  // Awaits the pending save if `path` leads to its file.
  void AwaitSaveOf(const std::string& path) {
    if (!pending || pending->ended) return;
    if (IdentityOf(path).SameFile(pending->expected) ||
        ResolveLinks(path) == pending->replacement->target())
      AwaitPendingSave();
  }
  const std::function<void(const std::string&)> await_save = [this](const std::string& path) {
    AwaitSaveOf(path);
  };

  // Waits for the pending save to end, and throws its failure.
  void AwaitPendingSave() {
    if (!pending) return;
    const SaveTrouble trouble = EndPendingSave();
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

DiskStore::DiskStore(InterruptCleanup* interrupts, SaveEffect effect)
    : impl_(std::make_unique<Impl>()) {
  impl_->interrupts = interrupts;
  impl_->effect = effect;
}

DiskStore::~DiskStore() {
  // A save that nobody awaited leaves its old file.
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
  impl_->AwaitPendingSave();
  const std::string failure = UnableToWrite(file.path());
  auto replacement =
      std::make_unique<Replacement>(ResolveLinks(file.path()), failure, failure, impl_->interrupts);
  replacement->Write(*bytes);
  if (impl_->effect == SaveEffect::kRehearse) {
    // The commit's one check, and no further: the new file goes unnamed.
    if (IdentityOf(replacement->target()) != disk_file.identity())
      throw Failure(failure, kChangedDuringRun);
    return;
  }
  impl_->unsynced.reserve(impl_->unsynced.size() + 1);
  Impl::Pending& pending = impl_->pending.emplace(
      Impl::Pending{std::move(replacement), disk_file.identity(), false, {}});
  impl_->commit.Start(*pending.replacement, &pending.expected);
}

void DiskStore::PrepareChangeLog(const std::string& name) {
  impl_->log.emplace(std::make_unique<Replacement>(ResolveLinks(name), CannotCreate(name),
                                                   kStreamWriteError, impl_->interrupts),
                     name);
}

void DiskStore::AppendChangeLog(const std::string& name,
                                const std::vector<std::string_view>& pieces) {
  if (!impl_->log || !impl_->log->Is(name)) PrepareChangeLog(name);
  impl_->log->Append(pieces);
}

void DiskStore::SaveChangeLog(const std::string& name,
                              const std::vector<std::string_view>& pieces) {
  impl_->AwaitPendingSave();
  if (!impl_->log || !impl_->log->Is(name)) PrepareChangeLog(name);
  const std::unique_ptr<Replacement> log = impl_->log->Complete(pieces);
  if (impl_->effect == SaveEffect::kRehearse) return;
  impl_->unsynced.reserve(impl_->unsynced.size() + 1);
  const SaveTrouble trouble = log->Commit(nullptr);
  if (trouble) throw Failure(*trouble.message, trouble.reason);
  impl_->unsynced.emplace_back(DirectoryPart(log->target()));
  impl_->SyncDirectories();
}

void DiskStore::Finish() {
  impl_->AwaitPendingSave();
  impl_->SyncDirectories();
}

std::optional<FailureText> DiskStore::EndAfterFailure() noexcept {
  std::optional<FailureText> first;
  if (impl_->pending) {
    // The pending save stays until the store goes: it holds the text.
    const SaveTrouble trouble = impl_->EndPendingSave();
    if (trouble) first = FailureText{*trouble.message, trouble.reason};
  }
  impl_->SyncDirectories();
  return first;
}

}  // namespace kelvoran
