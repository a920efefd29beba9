// An in-memory store for tests, after ninja's VirtualFileSystem: files are
// bytes in a map, every operation is recorded as one line of `events`, and
// any operation can be made to fail. The profile files are our own engine
// over those bytes, so that they read and edit as the real ones do, under
// the real ones' rules (seam/file_rules.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "seam/failure.h"
#include "seam/profile_store.h"

namespace kelvoran {

class FakeStore final : public ProfileStore {
 public:
  // A file of `path` with `bytes`; a directory listing gives the files of
  // that directory in the order they were put.
  void Put(const std::string& path, std::string bytes);
  // The bytes of `path`, or nullopt when there is no such file.
  std::optional<std::string> Get(const std::string& path) const;
  // A file of `path` that cannot be read, for `reason`, as one without
  // permission: it is listed, and fails as the file rules say.
  void PutUnreadable(const std::string& path, std::string reason);
  // Why `path` cannot be read, when it cannot. For the fake's files.
  std::optional<std::string> UnreadableReason(const std::string& path) const;

  // One line per operation, in order:
  //   list <directory>            save <path>
  //   sections <path>             prepare-log <name>
  //   keys <path> [<section>]     append-log <name>
  //   finish                      save-log <name>
  //   read <path> [<section>] <key>
  //   write <path> [<section>] <key>=<value>
  //   delete <path> [<section>] <key>
  //   prepare <path>              commit <path>
  //   drop <path>                 (a prepared save destroyed uncommitted)
  //   load <path>                 (read ahead of its pass)
  // Passes that run together record theirs as they come; each file's own
  // events keep their order. Read them once the run has ended.
  std::vector<std::string> events;
  // Called with each event once it is recorded and before its operation is
  // carried out, on the thread that carries it out, outside the store's
  // lock: it may wait for another pass's event.
  std::function<void(const std::string&)> on_event;
  // Whether passes may run together on this store.
  bool passes_run_together = true;

  // The first operation whose event is `event` throws Failure(message).
  void FailOn(std::string event, std::string message);
  // The save of `path` does not write it and fails only when it is
  // awaited, at the next save, the change log's save or the finish, as a
  // flush that fails in the background does.
  void FailSaveLater(std::string path, std::string message);

  std::vector<std::string> ListEntries(const std::string& directory,
                                       std::string_view extension) override;
  std::unique_ptr<ProfileFile> Open(const std::string& path,
                                    FileRole role = FileRole::kLanguageFile) override;
  bool PassesRunTogether() const override { return passes_run_together; }
  void Save(ProfileFile& file) override;
  std::unique_ptr<PreparedSave> Prepare(std::unique_ptr<ProfileFile> file) override;
  void Commit(std::unique_ptr<PreparedSave> save) override;
  void Read(ProfileFile& file) override;
  std::uint64_t FileSize(const std::string& path) override;
  void PrepareChangeLog(const std::string& name) override;
  void AppendChangeLog(const std::string& name,
                       const std::vector<std::string_view>& pieces) override;
  void SaveChangeLog(const std::string& name, const std::vector<std::string_view>& pieces) override;
  void Finish() override;
  std::optional<FailureText> EndAfterFailure() noexcept override;

  // Records `event` and throws if it is to fail. For the fake's files.
  void Happen(const std::string& event);
  // Records `event`, which cannot fail.
  void Record(const std::string& event);

 private:
  void AwaitPendingSave();

  mutable std::mutex mutex_;                                // over everything below and `events`
  std::vector<std::pair<std::string, std::string>> files_;  // in the order put
  std::map<std::string, std::string> fail_on_, fail_later_, unreadable_;
  std::optional<std::string> pending_failure_;
  std::string log_appended_;
  std::optional<Failure> log_failure_;
};

}  // namespace kelvoran
