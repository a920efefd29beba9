// An in-memory store for tests, after ninja's VirtualFileSystem: files are
// bytes in a map, every operation is recorded as one line of `events`, and
// any operation can be made to fail. The profile files are our own engine
// over those bytes, so that they read and edit as the real ones do, under
// the real ones' rules (seam/file_rules.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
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
  std::vector<std::string> events;
  // Called with each event before its operation is carried out.
  std::function<void(const std::string&)> on_event;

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
  void Save(ProfileFile& file) override;
  void PrepareChangeLog(const std::string& name) override;
  void AppendChangeLog(const std::string& name,
                       const std::vector<std::string_view>& pieces) override;
  void SaveChangeLog(const std::string& name, const std::vector<std::string_view>& pieces) override;
  void Finish() override;
  std::optional<FailureText> EndAfterFailure() noexcept override;

  // Records `event` and throws if it is to fail. For the fake's files.
  void Happen(const std::string& event);

 private:
  void AwaitPendingSave();

  std::vector<std::pair<std::string, std::string>> files_;  // in the order put
  std::map<std::string, std::string> fail_on_, fail_later_, unreadable_;
  std::optional<std::string> pending_failure_;
  std::string log_appended_;
  std::optional<Failure> log_failure_;
};

}  // namespace kelvoran
