/*
 * Builds lock and wake-up from a slim lock and a condition variable, neither of which needs
 * freeing. Wait must be called between Lock and Unlock.
 */
#include <windows.h>

#include "platform/thread_signal.h"

namespace kelvoran {

struct ThreadSignal::State {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

ThreadSignal::ThreadSignal() : state_(std::make_unique<State>()) {}
ThreadSignal::~ThreadSignal() = default;

void ThreadSignal::Lock() noexcept { AcquireSRWLockExclusive(&state_->lock); }
void ThreadSignal::Unlock() noexcept { ReleaseSRWLockExclusive(&state_->lock); }

void ThreadSignal::Wait() noexcept {
  // Sleeping releases the lock and waking retakes it; wake-ups can be spurious, so callers must
  // test their condition again.
  SleepConditionVariableSRW(&state_->changed, &state_->lock, INFINITE, 0);
}

void ThreadSignal::WakeAll() noexcept { WakeAllConditionVariable(&state_->changed); }

}  // namespace kelvoran
