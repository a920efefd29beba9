#include "platform/interrupts.h"

namespace kelvoran {

// The system's profile functions write each change in place, and the only
// temporary file, the change log's, lives for an instant: there is nothing
// to remove on an interrupt.
InterruptCleanup::InterruptCleanup() = default;
InterruptCleanup::~InterruptCleanup() = default;
void InterruptCleanup::Remember(const char*) noexcept {}
void InterruptCleanup::Forget(const char*) noexcept {}
void InterruptCleanup::RemoveAll() noexcept {}
bool InterruptCleanup::BeginNaming() noexcept { return true; }
void InterruptCleanup::EndNaming() noexcept {}

}  // namespace kelvoran
