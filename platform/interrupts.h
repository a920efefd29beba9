// What an interrupted run leaves: while a save's temporary file has a name,
// that name is registered here, and an interrupt (SIGINT, SIGTERM, SIGHUP)
// removes it before the process ends as the signal would have ended it.
// The entry point makes the one object of a process; the store registers
// its temporaries with it. It also takes a closed standard output for what
// it is, a failed write, not a signal that ends the process: a failing run
// whose report nobody reads still exits with status 1.
#pragma once

#include <atomic>
#include <cstddef>

namespace kelvoran {

class InterruptCleanup {
 public:
  static constexpr std::size_t kSlots = 4;

  // Installs the handlers. Only one may live at a time.
  InterruptCleanup();
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // Removes `path` on an interrupt until Forget(path). The text must stay
  // in place meanwhile. Nothing here allocates or fails: it may run on the
  // way out after memory ran out.
  void Remember(const char* path) noexcept;
  void Forget(const char* path) noexcept;

  // For the handler: removes every name remembered.
  void RemoveAll() noexcept;

 private:
  std::atomic<const char*> names_[kSlots] = {};
};

}  // namespace kelvoran
