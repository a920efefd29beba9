#include "platform/background_commit.h"

namespace kelvoran {

// Every console event comes on a thread of its own, which waits for the
// helper's naming steps (interrupts.h): the helper needs nothing more.
std::thread BackgroundCommit::StartHelper() {
  return std::thread([this] { Serve(); });
}

}  // namespace kelvoran
