// One file's flush to disk, made by a helper thread while the caller goes
// on: the flush is most of a save's time, and the next file can be read
// and reconciled meanwhile. One flush at a time; the helper makes no other
// call, so every call of a save is still made in the same order, run after
// run. Where no thread can be started, the flush is made at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvoran {

class BackgroundFlush {
 public:
  BackgroundFlush() = default;
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Starts flushing `fd`; the descriptor must stay open until Wait().
  void Start(int fd);
  // The error number of the flush started last, 0 when it succeeded.
  // Allocates nothing.
  int Wait() noexcept;

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;  // the flush asked for, -1 when there is none
  bool busy_ = false;
  int error_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  bool thread_failed_ = false;
};

}  // namespace kelvoran
