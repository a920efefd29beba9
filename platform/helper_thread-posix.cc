#include <signal.h>

#include "seam/helper_thread.h"

namespace kelvoran {

std::thread StartHelperThread(std::function<void()> work) {
  // A new thread takes the signal mask of the one that starts it.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  struct Restore {
    sigset_t* mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
  } restore{&before};
  return std::thread(std::move(work));
}

}  // namespace kelvoran
