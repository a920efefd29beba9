// The system's word on a Win32 error code, for the reason part of a Failure.
// Shared by the -win32.cc files; kept free of <windows.h> so that no includer
// gets it.
#pragma once

#include <string>

namespace kelvoran {

// FormatMessageA's text for `error_code` (a GetLastError value), without the
// trailing line end and period; "error N" when the system has no text.
std::string SystemReason(unsigned long error_code);

// SystemReason(GetLastError()), read before anything else can change it.
std::string LastSystemReason();

}  // namespace kelvoran
