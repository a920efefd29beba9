// The entry point: the one place where a failure is caught and reported.
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "platform/disk_store.h"
#include "platform/interrupts.h"
#include "reconciler/run_driver.h"
#include "seam/paths.h"

namespace {

// Prints the report of the run's first failure: a save still under way
// when `failure` came may have failed before it. Allocates nothing.
int Report(kelvoran::ProfileStore* store, kelvoran::FailureText failure) {
  if (store != nullptr)
    if (const std::optional<kelvoran::FailureText> earlier = store->EndAfterFailure())
      failure = *earlier;
  std::fwrite(failure.message.data(), 1, failure.message.size(), stdout);
  if (!failure.reason.empty()) {
    std::fputs(": ", stdout);
    std::fwrite(failure.reason.data(), 1, failure.reason.size(), stdout);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  kelvoran::InterruptCleanup interrupts;
  std::optional<kelvoran::DiskStore> store;
  try {
    store.emplace(&interrupts);
    // The arguments are ignored.
    const std::string ProgramDir(
        kelvoran::DirectoryPart(kelvoran::ExecutablePath(argc > 0 ? argv[0] : nullptr)));
    kelvoran::Run(*store, ProgramDir);
    return 0;
  } catch (const std::bad_alloc&) {
    return Report(store ? &*store : nullptr, {"Out of memory", {}});
  } catch (const std::exception& failure) {
    return Report(store ? &*store : nullptr, {failure.what(), {}});
  }
}
