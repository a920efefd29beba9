// The seam between the reconciler and the operating system: paths and the
// executable's place. Nothing here names a platform type; the build picks
// the -posix or -win32 files that implement it. The files themselves are
// reached through the store (profile_store.h).
#pragma once

#include <string>
#include <string_view>

namespace kelvoran {

// Full path of the running executable. On POSIX this is the path it was
// started by (`argv0`, looked up on PATH when it has no '/'), symbolic links
// not resolved, so that a link to the tool placed in a language folder works
// on that folder, as long as it leads to this very executable; otherwise,
// as for a forged argv[0], the system's own answer. Windows ignores `argv0`
// and asks the system; its paths are UTF-8, whatever the code page.
std::string ExecutablePath(const char* argv0);

// Split at the last path separator: '/' on POSIX; '\\', '/' and ':' on
// Windows. The directory part keeps the separator; with none, it is empty.
std::string_view DirectoryPart(std::string_view path);
std::string_view NamePart(std::string_view path);

// The name part of `path` as the change log shows it: as it is on POSIX;
// on Windows, where paths cross the seam as UTF-8, in the 8-bit code page
// where that holds the name, and otherwise as UTF-8.
std::string LogName(std::string_view path);

// Only 'A'-'Z' change; every other byte stays.
std::string AsciiLower(std::string_view text);

}  // namespace kelvoran
