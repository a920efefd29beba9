// The end of a save (replacement.h: the flush to disk, the check that the
// file is still the one read, the rename into place) made by a helper
// thread while the caller goes on: the flush, and the freeing of the old
// file's blocks that the rename brings, are most of a save's time, and the
// next file can be read and reconciled meanwhile. One save at a time; the
// helper makes no other call, and the caller makes none that changes a
// file until it has waited, so every call of a run is made in the same
// order, run after run. Where no thread can be started, the save ends at
// once.
#pragma once

#include <optional>
#include <thread>

#include "platform/replacement.h"
#include "platform/thread_signal.h"
#include "seam/failure.h"

namespace kelvoran {

class BackgroundCommit {
 public:
  BackgroundCommit() = default;
  ~BackgroundCommit();
  BackgroundCommit(const BackgroundCommit&) = delete;
  BackgroundCommit& operator=(const BackgroundCommit&) = delete;

  // Starts replacement.Commit(expected); both must stay until Wait().
  void Start(Replacement& replacement, const FileIdentity* expected);
  // The outcome of the commit started last. Allocates nothing.
  SaveTrouble Wait() noexcept;

 private:
  void Serve();

  ThreadSignal signal_;                 // guards what follows
  Replacement* replacement_ = nullptr;  // the commit asked for, if any
  const FileIdentity* expected_ = nullptr;
  bool busy_ = false;
  SaveTrouble outcome_;
  bool stopping_ = false;
  std::thread thread_;
  bool thread_failed_ = false;
};

// Lets a store's save that has ended with `trouble` go, and throws its
// failure if it had one: the failure's text lives in the save, so it is
// taken first.
template <class Save>
void LetGo(std::optional<Save>& save, const SaveTrouble& trouble) {
  if (!trouble) {
    save.reset();
    return;
  }
  const Failure failure(*trouble.message, trouble.reason);
  save.reset();
  throw failure;
}

}  // namespace kelvoran
