// The whole run: find the language files beside the executable, reconcile
// each with the reference file there, and save the change log in the
// working directory.
#pragma once

#include <string>
#include <vector>

namespace kelvoran {

// The full names (`program_dir` + name) of the language files in
// `program_dir`, in the order the directory search gives them; the
// reference file, in any letter case, is not among them.
std::vector<std::string> ListLanguageFiles(const std::string& program_dir);

// `argv0` locates the executable (see ExecutablePath).
void Run(const char* argv0);

}  // namespace kelvoran
