// The store over our own engine: a file is read and parsed at its handle's
// first operation, edited in memory and written once, when the store saves
// it at the end of its pass.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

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

// The memory of the documents gone, for the next files to read into: one
// piece for each document that was alive at once, the largest given first.
class SpareMemory {
 public:
  DocumentMemory Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (spares_.empty()) return {};
    const auto largest = std::max_element(spares_.begin(), spares_.end(),
                                          [](const DocumentMemory& a, const DocumentMemory& b) {
                                            return a.text.capacity() < b.text.capacity();
                                          });
    DocumentMemory taken = std::move(*largest);
    spares_.erase(largest);
    return taken;
  }
  void Give(DocumentMemory memory) {
    const std::lock_guard<std::mutex> lock(mutex_);
    spares_.push_back(std::move(memory));
  }

 private:
  std::mutex mutex_;
  std::vector<DocumentMemory> spares_;
};

// The language files opened and not yet done with, in the order opened:
// until a file's save has ended, or it is dropped, a later name of the same
// file is not read, so that it sees the save and is not taken for a file
// changed during the run; a handle still in a pass on the reading thread
// itself is not waited for, as nothing else would end it. (On one thread,
// the save under way is awaited as any save is, first.)
class OpenFiles {
 public:
  std::uint64_t Add(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_.push_back({next_, path, std::this_thread::get_id()});
    return next_++;
  }
  // The file's pass has ended and its save is under way: a pass on any
  // thread waits for it from now on.
  void HandOver(std::uint64_t serial) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Open& file : open_)
      if (file.serial == serial) file.thread = {};
  }
  void End(std::uint64_t serial) noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->serial == serial) {
          open_.erase(it);
          break;
        }
    }
    ended_.notify_all();
  }
  // Waits for the files opened before `serial` that `path` leads to as well.
  void AwaitEarlier(std::uint64_t serial, const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<Open> earlier;
    for (const Open& file : open_)
      if (file.serial < serial && file.thread != std::this_thread::get_id())
        earlier.push_back(file);
    if (earlier.empty()) return;
    lock.unlock();
    std::vector<std::uint64_t> same;
    const FileIdentity identity = IdentityOf(path);
    const std::string target = ResolveLinks(path);
    for (const Open& other : earlier)
      if (IdentityOf(other.path).SameFile(identity) || ResolveLinks(other.path) == target)
        same.push_back(other.serial);
    lock.lock();
    ended_.wait(lock, [&] {
      for (const Open& file : open_)
        if (std::find(same.begin(), same.end(), file.serial) != same.end()) return false;
      return true;
    });
  }

 private:
  struct Open {
    std::uint64_t serial;
    std::string path;
    std::thread::id thread;  // whose pass it is in, until its save is under way
  };
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<Open> open_;
  std::uint64_t next_ = 0;
};

// What the store's files share; it outlives them.
struct FileShare {
  SpareMemory spare;
  OpenFiles open;
  // Ends a save under way of the file a path leads to.
  std::function<void(const std::string&)> await_save;
};

class DiskFile;

// A handle to one part of a file read in parts: it reaches that part's
// document alone, under the file's verdict.
class DiskFilePart final : public ProfileFile {
 public:
  DiskFilePart(DiskFile& file, std::size_t part) : file_(file), part_(part) {}
  const std::string& path() const override;
  NameList ListSections() override;
  NameList ListKeys(Text section) override;
  std::string ReadValue(Text section, Text key) override;
  void AppendValue(Text section, Text key, std::string& to) override;
  void WriteValue(Text section, Text key, Text value) override;
  void DeleteKey(Text section, Text key) override;

 private:
  DiskFile& file_;
  std::size_t part_;
};

class DiskFile final : public ProfileFile, public FileParts {
 public:
  DiskFile(std::string path, FileRole role, FileShare& share, std::uint64_t parts_from)
      : path_(std::move(path)), verdict_(path_, role), share_(share), parts_from_(parts_from) {
    if (role == FileRole::kLanguageFile) serial_ = share_.open.Add(path_);
  }
  ~DiskFile() override {
    if (document_) share_.spare.Give(std::move(*document_).Release());
    if (second_) share_.spare.Give(std::move(*second_).Release());
    if (serial_) share_.open.End(*serial_);
  }

  const std::string& path() const override { return path_; }
  NameList ListSections() override {
    NameList sections = Loaded().ListSections();
    if (second_)
      for (const std::string_view name : second_->ListSections()) sections.Append(name);
    return sections;
  }
  NameList ListKeys(Text section) override { return Holding(section).ListKeys(section); }
  std::string ReadValue(Text section, Text key) override {
    return Holding(section).ReadValue(section, key);
  }
  void AppendValue(Text section, Text key, std::string& to) override {
    Holding(section).AppendValue(section, key, to);
  }
  void WriteValue(Text section, Text key, Text value) override {
    WriteValueIn(Holding(section), section, key, value);
  }
  void DeleteKey(Text section, Text key) override { DeleteKeyIn(Holding(section), section, key); }

  // The parts, once read in parts.
  std::size_t size() const override { return second_ ? 2 : 1; }
  ProfileFile& part(std::size_t i) override { return parts_[i]; }
  // Read in parts, a section the first part lacks is the second's, or
  // one the file lacks, which is added at its end.
  std::size_t PartOf(Text section) override {
    return second_ && !Loaded().HoldsSection(section) ? 1 : 0;
  }
  ProfileDocument& Part(std::size_t i) {
    ProfileDocument& first = Loaded();
    return i == 0 ? first : *second_;
  }
  void WriteValueIn(ProfileDocument& document, Text section, Text key, Text value) {
    verdict_.CheckWritable();
    if (!document.WriteValue(section, key, value)) verdict_.FailWrite(kInexpressible);
  }
  void DeleteKeyIn(ProfileDocument& document, Text section, Text key) {
    // A file that is never written keeps its key: a deletion there fails,
    // or the change log would tell of a deletion that never happened.
    if (document.DeleteKey(section, key)) verdict_.CheckWritable();
  }

  // What the store is to write, if anything; a file that no operation
  // reached is read now, as one that could not be read fails here.
  std::optional<std::vector<std::string_view>> Changes() {
    ProfileDocument& document = Loaded();
    verdict_.CheckInStep();
    if (!second_) return document.Changes();
    // Read in parts, the file is the first part's bytes and then the
    // second's, each as it was or as it now is.
    std::optional<std::vector<std::string_view>> first = document.Changes();
    std::optional<std::vector<std::string_view>> rest = second_->Changes();
    if (!first && !rest) return std::nullopt;
    std::vector<std::string_view> pieces =
        first ? std::move(*first) : std::vector<std::string_view>{document.OriginalBytes()};
    if (rest)
      pieces.insert(pieces.end(), rest->begin(), rest->end());
    else
      pieces.push_back(second_->OriginalBytes());
    return pieces;
  }
  const FileIdentity& identity() const { return identity_; }
  void Read(bool in_parts) {
    if (!document_) Load(in_parts);
  }
  // Hands the file's place among the open files to its save, which ends it.
  std::optional<std::uint64_t> HandOver() {
    if (serial_) share_.open.HandOver(*serial_);
    return std::exchange(serial_, std::nullopt);
  }

 private:
  ProfileDocument& Loaded() {
    if (!document_) Load(false);
    verdict_.CheckTrusted();
    return *document_;
  }
  // The document that the file's operations on `section` reach.
  ProfileDocument& Holding(Text section) { return Part(PartOf(section)); }

  void Load(bool in_parts) {
    // Two names of one file (links): the store's own save of it under the
    // first name is no edit by someone else, once it has ended.
    share_.await_save(path_);
    if (serial_) share_.open.AwaitEarlier(*serial_, path_);
    DocumentMemory memory = share_.spare.Take();
    DocumentMemory second_memory = in_parts ? share_.spare.Take() : DocumentMemory{};
    FileContents contents =
        in_parts ? ReadProfileFileInParts(path_, ProfileText::kMaxSize, parts_from_,
                                          std::move(memory.text), std::move(second_memory.text))
                 : ReadProfileFile(path_, ProfileText::kMaxSize, std::move(memory.text));
    identity_ = contents.identity;
    if (contents.state == FileState::kUnusable) {
      verdict_.Unreadable(contents.reason);
      document_.emplace(std::string(), std::move(memory));
      if (in_parts) share_.spare.Give(std::move(second_memory));
      return;
    }
    std::string& bytes = contents.bytes;
    std::string& rest = contents.second;
    // A NUL byte may make the whole file read as UTF-16 without its mark,
    // which only the whole text tells.
    if (!rest.empty() &&
        (bytes.find('\0') != std::string::npos || rest.find('\0') != std::string::npos)) {
      bytes += rest;
      rest.clear();
    }
    const bool unmarked_utf16 = LooksLikeUtf16WithoutMark(bytes);
    document_.emplace(std::move(bytes), std::move(memory));
    if (!rest.empty()) {
      second_.emplace(std::move(rest), std::move(second_memory), *document_);
    } else if (in_parts) {
      second_memory.text = std::move(rest);
      share_.spare.Give(std::move(second_memory));
    }
    verdict_.Decoded(document_->encoding(), document_->complete(), unmarked_utf16);
    // UTF-16 past the engine's reach once decoded: read as empty, it would
    // be saved as the reference's keys alone.
    if (document_->too_large()) verdict_.Unreadable(SystemReason(EFBIG));
  }

  std::string path_;
  FileVerdict verdict_;
  FileShare& share_;
  std::uint64_t parts_from_;
  std::optional<std::uint64_t> serial_;  // a language file's place among the open files
  std::optional<ProfileDocument> document_;
  std::optional<ProfileDocument> second_;  // read in parts: the part from a header on
  DiskFilePart parts_[2] = {{*this, 0}, {*this, 1}};
  FileIdentity identity_;
};

const std::string& DiskFilePart::path() const { return file_.path(); }
NameList DiskFilePart::ListSections() { return file_.Part(part_).ListSections(); }
NameList DiskFilePart::ListKeys(Text section) { return file_.Part(part_).ListKeys(section); }
std::string DiskFilePart::ReadValue(Text section, Text key) {
  return file_.Part(part_).ReadValue(section, key);
}
void DiskFilePart::AppendValue(Text section, Text key, std::string& to) {
  file_.Part(part_).AppendValue(section, key, to);
}
void DiskFilePart::WriteValue(Text section, Text key, Text value) {
  file_.WriteValueIn(file_.Part(part_), section, key, value);
}
void DiskFilePart::DeleteKey(Text section, Text key) {
  file_.DeleteKeyIn(file_.Part(part_), section, key);
}

// A new text written and flushed, to be put in place by Commit.
struct DiskSave final : PreparedSave {
  DiskSave(std::unique_ptr<Replacement> new_file, std::string failure_message,
           FileIdentity identity, OpenFiles& open_files, std::optional<std::uint64_t> place)
      : replacement(std::move(new_file)),
        failure(std::move(failure_message)),
        expected(identity),
        open(open_files),
        serial(place) {}
  ~DiskSave() override {
    replacement.reset();
    if (serial) open.End(*serial);
  }
  void Flush() override {
    if (flush) replacement->Flush();
  }

  std::unique_ptr<Replacement> replacement;
  std::string failure;
  FileIdentity expected;  // the file as it was read
  OpenFiles& open;
  std::optional<std::uint64_t> serial;
  bool flush = true;  // a rehearsal's new text is dropped, and needs none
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
  // A file this large is worth a pass on two threads: a pass over 4 MiB
  // takes about 10 ms, far more than a thread's start and the second
  // part's own lists of the reference.
  std::uint64_t parts_from = 4 << 20;
  FileShare share;
  BackgroundCommit commit;
  struct Pending {
    std::unique_ptr<Replacement> replacement;
    FileIdentity expected;                // the file as it was read
    std::optional<std::uint64_t> serial;  // its place among the open files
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
    if (p.serial) share.open.End(*p.serial);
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

  // Waits for the pending save to end, and throws its failure.
  void AwaitPendingSave() {
    if (pending) LetGo(pending, EndPendingSave());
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
  impl_->share.await_save = [impl = impl_.get()](const std::string& path) {
    impl->AwaitSaveOf(path);
  };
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
  return std::make_unique<DiskFile>(path, role, impl_->share, impl_->parts_from);
}

std::uint64_t DiskStore::FileSize(const std::string& path) { return IdentityOf(path).size; }

void DiskStore::Read(ProfileFile& file) { dynamic_cast<DiskFile&>(file).Read(false); }

FileParts* DiskStore::ReadInParts(ProfileFile& file) {
  DiskFile& disk_file = dynamic_cast<DiskFile&>(file);
  disk_file.Read(true);
  return disk_file.size() > 1 ? &disk_file : nullptr;
}

void DiskStore::ReadInPartsFrom(std::uint64_t bytes) { impl_->parts_from = bytes; }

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
      Impl::Pending{std::move(replacement), disk_file.identity(), disk_file.HandOver(), false, {}});
  impl_->commit.Start(*pending.replacement, &pending.expected);
}

bool DiskStore::PassesRunTogether() const { return true; }

std::unique_ptr<PreparedSave> DiskStore::Prepare(std::unique_ptr<ProfileFile> file) {
  DiskFile& disk_file = dynamic_cast<DiskFile&>(*file);
  const std::optional<std::vector<std::string_view>> bytes = disk_file.Changes();
  if (!bytes) return nullptr;
  std::string failure = UnableToWrite(file->path());
  auto replacement = std::make_unique<Replacement>(ResolveLinks(file->path()), failure, failure,
                                                   impl_->interrupts);
  replacement->Write(*bytes);
  auto save =
      std::make_unique<DiskSave>(std::move(replacement), std::move(failure), disk_file.identity(),
                                 impl_->share.open, disk_file.HandOver());
  save->flush = impl_->effect == SaveEffect::kReplace;
  return save;
}

void DiskStore::Commit(std::unique_ptr<PreparedSave> prepared) {
  impl_->AwaitPendingSave();
  const DiskSave& save = dynamic_cast<const DiskSave&>(*prepared);
  if (impl_->effect == SaveEffect::kRehearse) {
    if (IdentityOf(save.replacement->target()) != save.expected)
      throw Failure(save.failure, kChangedDuringRun);
    return;
  }
  impl_->unsynced.reserve(impl_->unsynced.size() + 1);
  if (const SaveTrouble trouble = save.replacement->Commit(&save.expected))
    throw Failure(*trouble.message, trouble.reason);
  const std::string_view directory = DirectoryPart(save.replacement->target());
  if (std::find(impl_->unsynced.begin(), impl_->unsynced.end(), directory) == impl_->unsynced.end())
    impl_->unsynced.emplace_back(directory);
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
