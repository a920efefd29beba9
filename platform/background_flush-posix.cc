/*
 * Runs fsync on a helper thread that the first Start creates and later ones reuse. Start puts the
 * descriptor in fd_ and sets busy_; Serve takes it, flushes with the mutex released and leaves the
 * error number for Wait, which returns once busy_ is false. Without a thread, Start flushes by
 * itself.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/background_flush.h"

namespace kelvoran {

BackgroundFlush::~BackgroundFlush() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundFlush::Start(int fd) {
  if (!thread_.joinable() && !thread_failed_) {
    // The helper takes no signal: an interrupt is handled where the
    // temporary files are known, in the thread that makes them.
    sigset_t all, before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so the signals are blocked before it is made.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      thread_failed_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (thread_failed_) {
    error_ = fsync(fd) == 0 ? 0 : errno;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    busy_ = true;
  }
  changed_.notify_all();
}

int BackgroundFlush::Wait() noexcept {
  if (thread_failed_) return error_;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return error_;
}

void BackgroundFlush::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return fd_ >= 0 || stopping_; });
    // Tests fd_, not stopping_: a flush still waiting when the destructor runs is made first.
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    lock.unlock();
    const int error = fsync(fd) == 0 ? 0 : errno;
    lock.lock();
    error_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace kelvoran
