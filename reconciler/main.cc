// The entry point: the one place where a failure is caught and reported.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/disk_store.h"
#include "platform/interrupts.h"
#include "platform/standard_output.h"
#include "reconciler/command_line.h"
#include "reconciler/run_driver.h"
#include "seam/failure.h"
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

// A text for a person, in the console's own line ends.
void Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw kelvoran::Failure("Stream write error", std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  using kelvoran::Command;
  kelvoran::InterruptCleanup interrupts;
  std::optional<kelvoran::DiskStore> store;
  try {
    // Read before anything else: a request for help, or a mistyped
    // option, reads and writes nothing.
    const Command command =
        kelvoran::ReadCommandLine(std::vector<std::string_view>(argv + (argc > 0), argv + argc));
    if (command == Command::kHelp || command == Command::kVersion) {
      Print(command == Command::kHelp ? kelvoran::UsageText() : kelvoran::VersionText());
      return 0;
    }
    const bool preview = command == Command::kDryRun || command == Command::kCheck;
    store.emplace(&interrupts,
                  preview ? kelvoran::SaveEffect::kRehearse : kelvoran::SaveEffect::kReplace);
    const std::string ProgramDir(
        kelvoran::DirectoryPart(kelvoran::ExecutablePath(argc > 0 ? argv[0] : nullptr)));
    const unsigned workers =
        kelvoran::WorkersFor(std::getenv("KELVORAN_WORKERS"), std::thread::hardware_concurrency());
    const kelvoran::RunOutcome outcome = kelvoran::Run(
        *store, ProgramDir, preview ? kelvoran::LogKept::kInMemory : kelvoran::LogKept::kInStore,
        workers);
    if (!preview) return 0;
    kelvoran::WriteStandardOutput(outcome.change_log.Pieces());
    return command == Command::kCheck && outcome.files_changed ? kelvoran::kWouldChangeStatus : 0;
  } catch (const std::bad_alloc&) {
    return Report(store ? &*store : nullptr, {"Out of memory", {}});
  } catch (const std::exception& failure) {
    return Report(store ? &*store : nullptr, {failure.what(), {}});
  }
}
