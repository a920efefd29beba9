// What each command line asks for, and which are refused before the run.
#include "reconciler/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "seam/failure.h"

namespace kelvoran {
namespace {

// An argument that begins with a dash is read as an option, wherever it stands among the names, so
// --check is found between x.lng and y.lng. Without the dash, "help" is a name, and names alone
// leave the command at kReconcile, as no arguments do.
TEST(CommandLineTest, OneOptionAtMostAndNamesIgnored) {
  const struct {
    std::vector<std::string_view> arguments;
    Command command;
  } kCases[] = {
      {{}, Command::kReconcile},
      {{"German.lng", "help", "+x"}, Command::kReconcile},
      {{"--help"}, Command::kHelp},
      {{"-h"}, Command::kHelp},
      {{"--version"}, Command::kVersion},
      {{"--dry-run"}, Command::kDryRun},
      {{"x.lng", "--check", "y.lng"}, Command::kCheck},
  };
  for (const auto& c : kCases) {
    // Joins the row's arguments so that a failure shows which command line was misread; the first
    // row shows as nothing.
    std::string shown;
    for (const std::string_view a : c.arguments) shown.append(a).append(" ");
    EXPECT_EQ(ReadCommandLine(c.arguments), c.command) << shown;
  }
}

// Options match in exact letter case, and a lone "-" or "--" counts as an unknown one. An unknown
// option is reported ahead of a clash: --dry-run with -x names only -x. The same option given
// twice clashes with itself.
TEST(CommandLineTest, RefusalsNameTheArgument) {
  const struct {
    std::vector<std::string_view> arguments;
    std::string message;
  } kCases[] = {
      {{"--dryrun"}, "Unknown option --dryrun: --help lists the options"},
      {{"-"}, "Unknown option -: --help lists the options"},
      {{"--"}, "Unknown option --: --help lists the options"},
      {{"--Check"}, "Unknown option --Check: --help lists the options"},
      {{"--dry-run", "-x"}, "Unknown option -x: --help lists the options"},
      {{"--dry-run", "--check"},
       "Options --dry-run and --check cannot be given together: --help lists the options"},
      {{"-h", "-h"}, "Options -h and -h cannot be given together: --help lists the options"},
  };
  for (const auto& c : kCases) {
    try {
      ReadCommandLine(c.arguments);
      // Reached only when the call returned without throwing; the failure is not fatal, so the
      // remaining rows still run.
      ADD_FAILURE() << c.message << ": not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
  }
}

TEST(CommandLineTest, TheWindowsHelpSwitchIsTheBuildsOwn) {
#ifdef _WIN32
  EXPECT_EQ(ReadCommandLine({"/?"}), Command::kHelp);
#else
  EXPECT_EQ(ReadCommandLine({"/?"}), Command::kReconcile);  // a name like any other
#endif
  EXPECT_NE(UsageText().find("--dry-run"), std::string_view::npos);
  // Nine characters are "kelvoran" and its space, so the version that follows can change without
  // touching this test.
  EXPECT_EQ(VersionText().substr(0, 9), "kelvoran ");
}

// The environment's number of passes that run together, or one a core.
TEST(CommandLineTest, TheWorkersAreTheSettingsOrOneACore) {
  // A setting counts only if the whole string is a number from 1 to 16, and then it overrides the
  // cores: "4" on 2 cores gives 4. Otherwise the cores decide, held between 1 and 16: 0 gives 1,
  // 64 gives 16. A setting out of range is ignored, not clamped: "17" on 8 cores gives 8, and
  // "99999999999" on 2 gives 2.
  const struct {
    const char* setting;
    unsigned cores, workers;
  } kCases[] = {
      {nullptr, 15, 15}, {nullptr, 0, 1}, {nullptr, 64, 16},     {"1", 15, 1}, {"4", 2, 4},
      {"16", 1, 16},     {"17", 8, 8},    {"0", 8, 8},           {"", 3, 3},   {"x", 3, 3},
      {"3a", 6, 6},      {"-2", 6, 6},    {"99999999999", 2, 2},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(WorkersFor(c.setting, c.cores), c.workers)
        << (c.setting ? c.setting : "(unset)") << " " << c.cores;
}

}  // namespace
}  // namespace kelvoran
