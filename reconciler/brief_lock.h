// A lock held for a few microseconds at a time by two or three threads: a
// thread that finds it taken tries again for a while before it sleeps, as
// a sleep and its wake-up cost more than the wait. Passes over the two parts
// of one file take the reference's lock tens of thousands of times each;
// with a plain mutex they slept at a third of them, and the pass took as
// long as one thread's.
#pragma once

#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvoran {

class BriefLock {
 public:
  void lock() {
    for (int tries = 0; tries < kTries; ++tries) {
      if (mutex_.try_lock()) return;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  // About 20 to 100 microseconds of tries, past the longest hold (a
  // section's listing).
  static constexpr int kTries = 4000;
  std::mutex mutex_;
};

}  // namespace kelvoran
