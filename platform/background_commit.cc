/*
 * Hands one commit at a time to a helper thread started on first use, or makes it in the caller's
 * thread when none can be started. Start sets replacement_ and busy_ under the lock, Serve takes
 * the request and stores the outcome, and Wait returns it once busy_ is false.
 */
#include "platform/background_commit.h"

#include <system_error>

#include "seam/helper_thread.h"

namespace kelvoran {

BackgroundCommit::~BackgroundCommit() {
  if (!thread_.joinable()) return;
  {
    const ThreadSignal::Locked lock(signal_);
    stopping_ = true;
  }
  signal_.WakeAll();
  thread_.join();
}

void BackgroundCommit::Start(Replacement& replacement, const FileIdentity* expected) {
  if (!thread_.joinable() && !thread_failed_) {
    try {
      thread_ = StartHelperThread([this] { Serve(); });
    } catch (const std::system_error&) {
      thread_failed_ = true;
    }
  }
  if (thread_failed_) {
    outcome_ = replacement.Commit(expected);
    return;
  }
  {
    const ThreadSignal::Locked lock(signal_);
    replacement_ = &replacement;
    expected_ = expected;
    busy_ = true;
  }
  signal_.WakeAll();
}

SaveTrouble BackgroundCommit::Wait() noexcept {
  if (thread_failed_) return outcome_;
  const ThreadSignal::Locked lock(signal_);
  while (busy_) signal_.Wait();
  return outcome_;
}

void BackgroundCommit::Serve() {
  const ThreadSignal::Locked lock(signal_);
  for (;;) {
    while (replacement_ == nullptr && !stopping_) signal_.Wait();
    // A stop counts only when no request is left, so a commit already asked for is made before the
    // join.
    if (replacement_ == nullptr) return;
    Replacement* const replacement = replacement_;
    // Cleared before the unlock, or the next turn would run the same commit again.
    replacement_ = nullptr;
    signal_.Unlock();
    const SaveTrouble outcome = replacement->Commit(expected_);
    signal_.Lock();
    outcome_ = outcome;
    busy_ = false;
    signal_.WakeAll();
  }
}

}  // namespace kelvoran
