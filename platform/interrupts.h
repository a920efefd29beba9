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
#include <thread>

namespace kelvoran {

class InterruptCleanup {
 public:
  // A named temporary file for each pass that runs together, and the log.
  static constexpr std::size_t kSlots = 32;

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

  // Around giving a temporary file its name or taking the name away in a
  // thread beside the one that takes interrupts (the one that made this
  // object): an interrupt waits until such a step is done, so that no name
  // comes after the interrupt has removed them all. False when an
  // interrupt is under way: then nothing may be named. A step in the
  // interrupted thread itself needs no waiting, and is not counted. On
  // Windows, where every interrupt comes on a thread of its own, every step
  // is counted, the run's own thread's apart from the save's helper's
  // (background_commit.h), so that a crash in one waits only for the other;
  // and a step asked for once an interrupt is under way waits for the
  // interrupt to end the process.
  bool BeginNaming() noexcept;
  void EndNaming() noexcept;

  // For the handler: waits for the steps under way, then removes every
  // name remembered.
  void RemoveAll() noexcept;

 private:
  std::atomic<const char*> names_[kSlots] = {};
  const std::thread::id interrupted_thread_ = std::this_thread::get_id();
  std::atomic<bool> stopping_{false};
  std::atomic<int> naming_{0};  // steps beside the interrupted thread
  // Windows: the steps of the interrupted thread, and the thread beside it
  // that made steps last (the save's helper: there is one).
  std::atomic<int> naming_own_{0};
  std::atomic<std::thread::id> helper_{};
};

// One step that gives a temporary file a name or takes it away (the
// functions' rewrite of a copy included), from BeginNaming to EndNaming
// for as long as it lives; no interrupts, no counting.
class NamingStep {
 public:
  explicit NamingStep(InterruptCleanup* interrupts) noexcept
      : interrupts_(interrupts), allowed_(interrupts == nullptr || interrupts->BeginNaming()) {}
  ~NamingStep() {
    if (interrupts_ != nullptr && allowed_) interrupts_->EndNaming();
  }
  NamingStep(const NamingStep&) = delete;
  NamingStep& operator=(const NamingStep&) = delete;

  // False when an interrupt is under way: then nothing may be named.
  bool allowed() const { return allowed_; }

 private:
  InterruptCleanup* interrupts_;
  bool allowed_;
};

}  // namespace kelvoran
