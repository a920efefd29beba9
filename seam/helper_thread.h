// A thread for work beside the run's own thread. It takes no interrupt:
// an interrupt is handled by the run's own thread, which makes the
// temporary files and knows them. The build picks the -posix or -win32
// file that implements it.
#pragma once

#include <functional>
#include <thread>

namespace kelvoran {

// Throws std::system_error when no thread can be started.
std::thread StartHelperThread(std::function<void()> work);

}  // namespace kelvoran
