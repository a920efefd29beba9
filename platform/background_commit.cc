#include "platform/background_commit.h"

#include <system_error>

#include "seam/helper_thread.h"

namespace kelvoran {

BackgroundCommit::~BackgroundCommit() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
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
    const std::lock_guard<std::mutex> lock(mutex_);
    replacement_ = &replacement;
    expected_ = expected;
    busy_ = true;
  }
  changed_.notify_all();
}

SaveTrouble BackgroundCommit::Wait() noexcept {
  if (thread_failed_) return outcome_;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return outcome_;
}

void BackgroundCommit::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return replacement_ != nullptr || stopping_; });
    if (replacement_ == nullptr) return;
    Replacement* const replacement = replacement_;
    replacement_ = nullptr;
    lock.unlock();
    const SaveTrouble outcome = replacement->Commit(expected_);
    lock.lock();
    outcome_ = outcome;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace kelvoran
