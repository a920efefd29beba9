/*
 * Keeps files in memory as path and content pairs and records the operations on them as event
 * strings, so a test can check their order, react to one through on_event or make one throw. A
 * file handed out by Open loads its bytes on first use and keeps edits in its own document until
 * Save, or Prepare followed by Commit, puts new bytes into the store. Two kinds of failure are
 * held back for a later call: one from a save, in pending_failure_, and one from appending to the
 * log, in log_failure_.
 */
#include "tests/fake_store.h"

#include <algorithm>

#include "engine/profile_document.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {

// The fake's files keep the rules of the real ones (file_rules.h): what
// their read found decides whether they may be written and whether a
// reference is trusted, so the reconciler's tests cover those rules.
class FakeFile final : public ProfileFile {
 public:
  FakeFile(FakeStore& store, std::string path, FileRole role)
      : store_(store), path_(std::move(path)), verdict_(path_, role) {}

  const std::string& path() const override { return path_; }
  NameList ListSections() override {
    store_.Happen("sections " + path_);
    return Loaded().ListSections();
  }
  NameList ListKeys(Text section) override {
    store_.Happen("keys " + path_ + " [" + std::string(section.bytes) + "]");
    return Loaded().ListKeys(section);
  }
  std::string ReadValue(Text section, Text key) override {
    store_.Happen(Where("read", section) + std::string(key.bytes));
    return Loaded().ReadValue(section, key);
  }
  // Records the same "read" event as ReadValue, so neither a test's event list nor FailOn can tell
  // the two apart.
  void AppendValue(Text section, Text key, std::string& to) override {
    store_.Happen(Where("read", section) + std::string(key.bytes));
    Loaded().AppendValue(section, key, to);
  }
  void WriteValue(Text section, Text key, Text value) override {
    store_.Happen(Where("write", section) + std::string(key.bytes) + "=" +
                  std::string(value.bytes));
    ProfileDocument& document = Loaded();
    verdict_.CheckWritable();
    if (!document.WriteValue(section, key, value)) verdict_.FailWrite(kInexpressible);
  }
  void DeleteKey(Text section, Text key) override {
    store_.Happen(Where("delete", section) + std::string(key.bytes));
    // Only a delete that returns true needs a writable file, while WriteValue asks before it
    // touches the document.
    if (Loaded().DeleteKey(section, key)) verdict_.CheckWritable();
  }

  // What is to be written, if anything; a file that no operation reached
  // is read now, as one that could not be read fails here.
  std::optional<std::string> Changes() {
    ProfileDocument& document = Loaded();
    verdict_.CheckInStep();
    const auto pieces = document.Changes();
    if (!pieces) return std::nullopt;
    std::string bytes;
    // The pieces are views, so they are joined into a string that can outlive this file.
    for (const std::string_view piece : *pieces) bytes.append(piece);
    return bytes;
  }
  void Read() {
    store_.Happen("load " + path_);
    // Calls Load rather than Loaded, so CheckTrusted does not run here; it runs at the next
    // operation that needs the document.
    if (!document_) Load();
  }

 private:
  // With the key added by the caller, a read of k in section S gives "read /l/x.lng [S] k", the
  // exact text FailOn has to be given.
  std::string Where(const char* operation, Text section) const {
    return std::string(operation) + " " + path_ + " [" + std::string(section.bytes) + "] ";
  }
  ProfileDocument& Loaded() {
    if (!document_) Load();
    verdict_.CheckTrusted();
    return *document_;
  }
  void Load() {
    if (const std::optional<std::string> reason = store_.UnreadableReason(path_)) {
      verdict_.Unreadable(*reason);
      // An empty document still counts as loaded: later calls do not load again, and Loaded has
      // something to return.
      document_.emplace();
      return;
    }
    // A path the store does not hold reads as an empty file. The UTF-16 test below must come
    // before the bytes are moved into the document.
    std::string bytes = store_.Get(path_).value_or("");
    const bool unmarked_utf16 = LooksLikeUtf16WithoutMark(bytes);
    document_.emplace(std::move(bytes));
    verdict_.Decoded(document_->encoding(), document_->complete(), unmarked_utf16);
  }

  FakeStore& store_;
  std::string path_;
  FileVerdict verdict_;
  std::optional<ProfileDocument> document_;
};

// A new text made at the end of a pass, put in place by its commit.
struct FakeSave final : PreparedSave {
  FakeSave(FakeStore& owner, std::string file, std::string text)
      : store(owner), path(std::move(file)), bytes(std::move(text)) {}
  // Uses Record, which ignores FailOn, because a Failure thrown out of a destructor would end the
  // program.
  ~FakeSave() override {
    if (!committed) store.Record("drop " + path);
  }
  FakeStore& store;
  std::string path, bytes;
  bool committed = false;
};

}  // namespace

void FakeStore::Put(const std::string& path, std::string bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name, content] : files_)
    if (name == path) {
      content = std::move(bytes);
      return;
    }
  // New paths go to the end and a replaced one keeps its place, so ListEntries returns names in
  // the order they were first put.
  files_.emplace_back(path, std::move(bytes));
}

std::optional<std::string> FakeStore::Get(const std::string& path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, content] : files_)
    if (name == path) return content;
  return std::nullopt;
}

void FakeStore::PutUnreadable(const std::string& path, std::string reason) {
  // Put takes the mutex itself, so it has to finish before the lock below. A later Put of the same
  // path leaves the reason in place.
  Put(path, {});
  const std::lock_guard<std::mutex> lock(mutex_);
  unreadable_[path] = std::move(reason);
}

std::optional<std::string> FakeStore::UnreadableReason(const std::string& path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = unreadable_.find(path);
  if (found == unreadable_.end()) return std::nullopt;
  return found->second;
}

void FakeStore::FailOn(std::string event, std::string message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  fail_on_[std::move(event)] = std::move(message);
}

void FakeStore::FailSaveLater(std::string path, std::string message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  fail_later_[std::move(path)] = std::move(message);
}

void FakeStore::Happen(const std::string& event) {
  std::optional<std::string> failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(event);
    if (const auto failing = fail_on_.find(event); failing != fail_on_.end()) {
      // Each FailOn works once: the message is copied, then the entry erased, so the same event
      // passes the next time.
      failure = failing->second;
      fail_on_.erase(failing);
    }
  }
  // Runs after the lock is released, so the callback may call Put or Get, which take the same
  // mutex. The event is already recorded, even when it is about to fail.
  if (on_event) on_event(event);
  if (failure) throw Failure(*failure);
}

void FakeStore::Record(const std::string& event) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(event);
  }
  if (on_event) on_event(event);
}

void FakeStore::AwaitPendingSave() {
  if (!pending_failure_) return;
  const std::string message = *pending_failure_;
  // Cleared before the throw, so a held-back failure is thrown only once.
  pending_failure_.reset();
  throw Failure(message);
}

std::vector<std::string> FakeStore::ListEntries(const std::string& directory,
                                                std::string_view extension) {
  Happen("list " + directory);
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [path, content] : files_) {
    const std::string_view name = NamePart(path);
    // The size test keeps the subtraction from wrapping around. For "X.LNG" and ".lng", 5 - 4
    // leaves ".LNG", which matches once both are lowered.
    if (DirectoryPart(path) == directory && name.size() >= extension.size() &&
        AsciiLower(name.substr(name.size() - extension.size())) == AsciiLower(extension))
      names.emplace_back(name);
  }
  return names;
}

std::unique_ptr<ProfileFile> FakeStore::Open(const std::string& path, FileRole role) {
  return std::make_unique<FakeFile>(*this, path, role);
}

void FakeStore::Save(ProfileFile& file) {
  FakeFile& fake = dynamic_cast<FakeFile&>(file);
  // A failure left by an earlier save comes out first, before this file's changes are looked at.
  AwaitPendingSave();
  std::optional<std::string> bytes = fake.Changes();
  if (!bytes) return;
  Happen("save " + file.path());
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto later = fail_later_.find(file.path()); later != fail_later_.end()) {
      // Save returns as if it had worked, but the stored bytes stay old; the next Save,
      // SaveChangeLog or Finish throws. The entry is not erased, so further changed saves of this
      // path fail too.
      pending_failure_ = later->second;
      return;
    }
  }
  Put(file.path(), std::move(*bytes));
}

std::unique_ptr<PreparedSave> FakeStore::Prepare(std::unique_ptr<ProfileFile> file) {
  std::optional<std::string> bytes = dynamic_cast<FakeFile&>(*file).Changes();
  // Null means there is nothing to commit, and no "prepare" event is recorded.
  if (!bytes) return nullptr;
  // Made first, so that a failure drops it as any uncommitted save.
  auto save = std::make_unique<FakeSave>(*this, file->path(), std::move(*bytes));
  Happen("prepare " + file->path());
  return save;
}

void FakeStore::Commit(std::unique_ptr<PreparedSave> save) {
  FakeSave& fake = dynamic_cast<FakeSave&>(*save);
  // Comes before committed is set: if this event fails, the old content stays and destroying the
  // save records a "drop" after the "commit".
  Happen("commit " + fake.path);
  fake.committed = true;
  Put(fake.path, std::move(fake.bytes));
}

void FakeStore::Read(ProfileFile& file) { dynamic_cast<FakeFile&>(file).Read(); }

std::uint64_t FakeStore::FileSize(const std::string& path) {
  const std::optional<std::string> bytes = Get(path);
  return bytes ? bytes->size() : 0;
}

void FakeStore::PrepareChangeLog(const std::string& name) { Happen("prepare-log " + name); }

void FakeStore::AppendChangeLog(const std::string& name,
                                const std::vector<std::string_view>& pieces) {
  if (log_failure_) return;
  try {
    Happen("append-log " + name);
  } catch (const Failure& failure) {
    // Kept instead of thrown. Later appends do nothing and record no event, and SaveChangeLog
    // throws this failure every time, as nothing resets it.
    log_failure_.emplace(failure);
    return;
  }
  for (const std::string_view piece : pieces) log_appended_.append(piece);
}

void FakeStore::SaveChangeLog(const std::string& name,
                              const std::vector<std::string_view>& pieces) {
  AwaitPendingSave();
  if (log_failure_) throw *log_failure_;
  Happen("save-log " + name);
  std::string bytes = std::move(log_appended_);
  // A moved-from string has no specified content, so it is cleared before another log can be
  // appended.
  log_appended_.clear();
  for (const std::string_view piece : pieces) bytes.append(piece);
  Put(name, std::move(bytes));
}

void FakeStore::Finish() {
  AwaitPendingSave();
  Happen("finish");
}

// Reports a held-back save failure without throwing, and leaves it set.
std::optional<FailureText> FakeStore::EndAfterFailure() noexcept {
  if (!pending_failure_) return std::nullopt;
  return FailureText{*pending_failure_, {}};
}

}  // namespace kelvoran
