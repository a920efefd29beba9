#include "seam/helper_thread.h"

namespace kelvoran {

// A console interrupt comes on a thread of the system's own.
std::thread StartHelperThread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace kelvoran
