#include <signal.h>
#include <unistd.h>

#include "platform/interrupts.h"

namespace kelvoran {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal handler's way to the cleanup: a handler gets no argument of
// ours, so this one pointer is the process-wide state it needs.
std::atomic<InterruptCleanup*> active{nullptr};

void OnInterrupt(int signal_number) {
  if (InterruptCleanup* cleanup = active.load()) cleanup->RemoveAll();
  // End as the signal would have: its default action, now.
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

}  // namespace

InterruptCleanup::InterruptCleanup() {
  signal(SIGPIPE, SIG_IGN);
  active.store(this);
  struct sigaction handler = {};
  handler.sa_handler = OnInterrupt;
  sigemptyset(&handler.sa_mask);
  // One interrupt at a time: a second one waits until the first is done.
  for (const int s : kSignals) sigaddset(&handler.sa_mask, s);
  for (const int s : kSignals) {
    struct sigaction before;
    // An interrupt the caller chose to ignore stays ignored.
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &handler, nullptr);
  }
}

InterruptCleanup::~InterruptCleanup() {
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (const int s : kSignals) {
    struct sigaction now;
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == OnInterrupt)
      sigaction(s, &plain, nullptr);
  }
  active.store(nullptr);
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

void InterruptCleanup::RemoveAll() noexcept {
  stopping_.store(true);
  // A link or rename takes microseconds, a rename over a large file a few
  // milliseconds more: short enough to wait for in a handler.
  while (naming_.load() > 0) {
  }
  for (std::atomic<const char*>& slot : names_)
    if (const char* path = slot.load()) unlink(path);
}

}  // namespace kelvoran
