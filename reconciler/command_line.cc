/*
 * Turns the arguments into one command and settles how many passes may run together.
 * ReadCommandLine goes through all the arguments before it returns, so a bad option is refused
 * wherever it stands.
 */
#include "reconciler/command_line.h"

#include <algorithm>
#include <optional>
#include <string>

#include "seam/failure.h"

namespace kelvoran {

namespace {

constexpr std::string_view kHelpHint = "--help lists the options";

bool IsOption(std::string_view argument) {
  // A lone "-" counts as an option too, and is refused as unknown.
  return argument.starts_with('-') || IsPlatformHelpSwitch(argument);
}

std::optional<Command> Known(std::string_view option) {
  if (option == "--help" || option == "-h" || IsPlatformHelpSwitch(option)) return Command::kHelp;
  if (option == "--version") return Command::kVersion;
  if (option == "--dry-run") return Command::kDryRun;
  if (option == "--check") return Command::kCheck;
  return std::nullopt;
}

}  // namespace

Command ReadCommandLine(const std::vector<std::string_view>& arguments) {
  std::string_view taken;
  Command command = Command::kReconcile;
  for (const std::string_view argument : arguments) {
    if (!IsOption(argument)) continue;
    const std::optional<Command> known = Known(argument);
    if (!known) throw Failure("Unknown option " + std::string(argument), std::string(kHelpHint));
    // Which of two should win is a guess; a guess must not change files.
    if (!taken.empty())
      throw Failure("Options " + std::string(taken) + " and " + std::string(argument) +
                        " cannot be given together",
                    std::string(kHelpHint));
    taken = argument;
    command = *known;
  }
  return command;
}

// The literals are joined at compile time, so the build must define KELVORAN_VERSION as a quoted
// string.
std::string_view VersionText() { return "kelvoran " KELVORAN_VERSION "\n"; }

unsigned WorkersFor(const char* setting, unsigned cores) {
  if (setting != nullptr && *setting != '\0') {
    unsigned workers = 0;
    const char* digit = setting;
    // Stopping once the value passes 16 keeps it from overflowing, however many digits follow.
    for (; *digit >= '0' && *digit <= '9' && workers <= kMaxWorkers; ++digit)
      workers = workers * 10 + static_cast<unsigned>(*digit - '0');
    // "4" gives 4, while "0", "4x" and "17" fall through to the core count; 17 is not cut to 16.
    // An unknown count of 0 becomes 1.
    if (*digit == '\0' && workers >= 1 && workers <= kMaxWorkers) return workers;
  }
  return std::clamp(cores, 1u, kMaxWorkers);
}

}  // namespace kelvoran
