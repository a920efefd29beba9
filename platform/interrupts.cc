// The registry of names is the same on every system; only what an interrupt
// is, and how a name is removed, differ.
#include "platform/interrupts.h"

namespace kelvoran {

void InterruptCleanup::Remember(const char* path) noexcept {
  for (std::atomic<const char*>& slot : names_) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, path)) return;
  }
}

void InterruptCleanup::Forget(const char* path) noexcept {
  for (std::atomic<const char*>& slot : names_) {
    const char* mine = path;
    if (slot.compare_exchange_strong(mine, nullptr)) return;
  }
}

bool InterruptCleanup::BeginNaming() noexcept {
  if (std::this_thread::get_id() == interrupted_thread_) return true;
  naming_.fetch_add(1);
  if (!stopping_.load()) return true;
  naming_.fetch_sub(1);
  return false;
}

void InterruptCleanup::EndNaming() noexcept {
  if (std::this_thread::get_id() != interrupted_thread_) naming_.fetch_sub(1);
}

}  // namespace kelvoran
