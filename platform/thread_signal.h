// A lock, and a signal that threads wait for under it, for the save's
// helper (background_commit.h). On Windows they are the system's own,
// which wait within the process; the C++ library's there make a request
// to Wine's server at every signal and every wait, about four a save.
// The build picks the -posix or -win32 file that implements it.
#pragma once

#include <memory>

namespace kelvoran {

class ThreadSignal {
 public:
  ThreadSignal();
  ~ThreadSignal();
  ThreadSignal(const ThreadSignal&) = delete;
  ThreadSignal& operator=(const ThreadSignal&) = delete;

  void Lock() noexcept;
  void Unlock() noexcept;
  // Unlocks while it waits for a WakeAll, and locks again; it may also
  // return without one, so the caller waits in a loop on what it awaits.
  void Wait() noexcept;
  void WakeAll() noexcept;

  // Holds the lock for as long as it lives.
  class Locked {
   public:
    explicit Locked(ThreadSignal& signal) noexcept : signal_(signal) { signal_.Lock(); }
    ~Locked() { signal_.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    ThreadSignal& signal_;
  };

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelvoran
