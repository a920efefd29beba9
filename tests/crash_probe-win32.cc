// Crashes inside a system call, as a fault of the platform would crash the
// tool, with the tool's handlers installed. The run must end with one line on
// standard output and status 1, not with a debugger's report, and the
// temporary file named on the command line (UTF-8), registered as the store
// registers its own, must be gone.
#include <windows.h>

#include "platform/interrupts.h"

int main(int argc, char** argv) {
  kelvoran::InterruptCleanup interrupts;
  if (argc > 1) interrupts.Remember(argv[1]);
  // The system writes through a pointer that leads nowhere.
  const LPWSTR nowhere = reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(16));
  MultiByteToWideChar(CP_UTF8, 0, "crash", 5, nowhere, 5);
  return 0;
}
