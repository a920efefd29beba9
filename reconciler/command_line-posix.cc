/*
 * Supplies the parts of the command line that depend on the platform: the help text, printed as it
 * stands, and the test for a help switch beyond "-h" and "--help".
 */
#include "reconciler/command_line.h"

namespace kelvoran {

std::string_view UsageText() {
  // The text opens right after the parenthesis, so that no blank line comes first. Its options and
  // statuses must stay in step with Known and kWouldChangeStatus.
  return R"(Usage: kelvoran [--dry-run | --check | --help | --version]

Brings every language file (*.lng) of the folder the program was started
from in step with the reference file custom.lng there: each key the
reference has and a language file lacks is added with the reference text,
each key a language file has and the reference lacks is deleted. A symbolic
link to the program counts as being where the link is. The change log
Kelvoran.log is written to the working directory; on success nothing is
printed. Arguments that do not begin with '-' are ignored.

Options (one at most):
  --dry-run   the whole run, every check included, changing no file and
              writing no log: the change log goes to standard output
  --check     as --dry-run; the exit status tells whether a run would
              change a language file
  -h, --help  print this text
  --version   print the version

Exit status:
  0  done; with --check, every language file is in step
  1  a failure, told in one line on standard output
  2  with --check, some language file would change

The manual: man kelvoran
)";
}

// With no switch of its own here, "/?" is ignored like a file name.
bool IsPlatformHelpSwitch(std::string_view) { return false; }

}  // namespace kelvoran
