#include <signal.h>

#include "platform/background_commit.h"

namespace kelvoran {

std::thread BackgroundCommit::StartHelper() {
  // The helper takes no signal: an interrupt is handled in the thread that
  // makes the temporary files, which knows them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread([this] { Serve(); });
}

}  // namespace kelvoran
