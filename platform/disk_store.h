// The store on the disk. On POSIX systems its profile files are our own
// engine (engine/profile_document.h) over the files' bytes: each is read
// whole at its first operation, edited in memory and saved by replacing it
// whole, its flush running on while the next file is reconciled, or, for
// passes that run together, flushed by the pass and put in place by the
// run's own thread. On Windows they are the system's own profile
// functions, which share one cache of the process: there one pass runs at
// a time.
#pragma once

#include <memory>

#include "seam/profile_store.h"

namespace kelvoran {

class InterruptCleanup;

class DiskStore final : public ProfileStore {
 public:
  // `interrupts`, when given, learns the names of temporary files while
  // they have one; it must outlive the store.
  explicit DiskStore(InterruptCleanup* interrupts = nullptr,
                     SaveEffect effect = SaveEffect::kReplace);
  ~DiskStore() override;
  DiskStore(const DiskStore&) = delete;
  DiskStore& operator=(const DiskStore&) = delete;

  std::vector<std::string> ListEntries(const std::string& directory,
                                       std::string_view extension) override;
  std::unique_ptr<ProfileFile> Open(const std::string& path,
                                    FileRole role = FileRole::kLanguageFile) override;
  bool PassesRunTogether() const override;
  void Save(ProfileFile& file) override;
  std::unique_ptr<PreparedSave> Prepare(std::unique_ptr<ProfileFile> file) override;
  void Commit(std::unique_ptr<PreparedSave> save) override;
  std::uint64_t FileSize(const std::string& path) override;
  void Read(ProfileFile& file) override;
  // Files of `ReadInPartsFrom()` bytes or more are read in two parts, where
  // a section header begins a line just past the middle (the POSIX store;
  // Windows' profile functions read a file whole).
  FileParts* ReadInParts(ProfileFile& file) override;
  void ReadInPartsFrom(std::uint64_t bytes);
  void PrepareChangeLog(const std::string& name) override;
  void AppendChangeLog(const std::string& name,
                       const std::vector<std::string_view>& pieces) override;
  void SaveChangeLog(const std::string& name, const std::vector<std::string_view>& pieces) override;
  void Finish() override;
  std::optional<FailureText> EndAfterFailure() noexcept override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvoran
