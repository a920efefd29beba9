// The entry point: the one place where a failure is caught and reported.
#include <cstdio>
#include <exception>
#include <new>

#include "reconciler/run_driver.h"

namespace {

int Report(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    kelvoran::Run(argc > 0 ? argv[0] : nullptr);  // the arguments are ignored
    return 0;
  } catch (const std::bad_alloc&) {
    return Report("Out of memory");
  } catch (const std::exception& failure) {
    return Report(failure.what());
  }
}
