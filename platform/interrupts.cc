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

}  // namespace kelvoran
