// What a person asks of the tool on its command line. Started with no
// arguments, or with arguments that are not options, it reconciles, as it
// always has: a program started from a folder's file manager or a script
// may well be given a file name. An option is an argument that begins with
// '-' (and, on Windows, "/?"); one option at most is taken, and anything
// else that looks like one is refused before a file is read, so that a
// mistyped "--dryrun" never becomes a run that changes files.
#pragma once

#include <string_view>
#include <vector>

namespace kelvoran {

enum class Command {
  kReconcile,  // the run itself
  kHelp,       // --help, -h, and the platform's own spelling
  kVersion,    // --version
  kDryRun,     // the whole run, every check included, writing nothing
  kCheck,      // as kDryRun; the status says whether a run would change a file
};

// The exit status of --check when some language file would change: not 0
// (in step) and not 1 (a failure), as a pipeline must tell the three apart.
inline constexpr int kWouldChangeStatus = 2;

// The command the arguments (without the program's name) ask for. Throws
// Failure("Unknown option <argument>", ...) for an option it does not know,
// and Failure naming both when two options are given.
Command ReadCommandLine(const std::vector<std::string_view>& arguments);

// What --help prints: the tool, its folder and log, the options, the exit
// statuses and where the manual is, in the build's own words.
std::string_view UsageText();

// "kelvoran <version>".
std::string_view VersionText();

// How many file passes a run lets run together: the environment's
// KELVORAN_WORKERS (`setting`, null when unset) when it is a whole number
// from 1 to kMaxWorkers, 1 being the passes one after the other on one
// thread; otherwise one per processor core (`cores`, 0 when not known),
// at most kMaxWorkers.
inline constexpr unsigned kMaxWorkers = 16;
unsigned WorkersFor(const char* setting, unsigned cores);

// Whether `argument` is the platform's own request for help ("/?" on
// Windows); the build provides it.
bool IsPlatformHelpSwitch(std::string_view argument);

}  // namespace kelvoran
