/*
 * Writes the pieces straight to the process's output handle, looping until each is used up.
 */
#include <windows.h>

#include <cstdio>

#include "platform/standard_output.h"
#include "platform/system_reason-win32.h"
#include "seam/failure.h"

namespace kelvoran {

// Past the C library, which stays in text mode for the one-line reports.
void WriteStandardOutput(const std::vector<std::string_view>& pieces) {
  // Text already buffered in stdout must go out first, or it would land after these bytes.
  std::fflush(stdout);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      // WriteFile counts in a DWORD, so 2.5 GiB goes as 1, 1 and 0.5 GiB.
      const DWORD chunk = piece.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(piece.size());
      DWORD written = 0;
      if (!WriteFile(output, piece.data(), chunk, &written, nullptr))
        throw Failure("Stream write error", LastSystemReason());
      // Without this, a success that wrote nothing would loop forever.
      if (written == 0) throw Failure("Stream write error", SystemReason(ERROR_DISK_FULL));
      piece.remove_prefix(written);
    }
  }
}

}  // namespace kelvoran
