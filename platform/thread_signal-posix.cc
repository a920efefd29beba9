/*
 * Pairs one mutex with one condition variable; a waiter locks, tests its condition, and calls Wait
 * while still holding the lock.
 */
#include <condition_variable>
#include <mutex>

#include "platform/thread_signal.h"

namespace kelvoran {

struct ThreadSignal::State {
  std::mutex mutex;
  std::condition_variable changed;
};

ThreadSignal::ThreadSignal() : state_(std::make_unique<State>()) {}
ThreadSignal::~ThreadSignal() = default;

void ThreadSignal::Lock() noexcept { state_->mutex.lock(); }
void ThreadSignal::Unlock() noexcept { state_->mutex.unlock(); }

void ThreadSignal::Wait() noexcept {
  // Adopts the mutex the caller already holds; locking it again would deadlock.
  std::unique_lock<std::mutex> lock(state_->mutex, std::adopt_lock);
  state_->changed.wait(lock);
  // Leaves the mutex locked for the caller's own Unlock.
  lock.release();
}

void ThreadSignal::WakeAll() noexcept { state_->changed.notify_all(); }

}  // namespace kelvoran
