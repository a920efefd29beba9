/*
 * Sends the pieces in order through C stdio, turning a short write into a thrown Failure with
 * errno's reason.
 */
#include <cerrno>
#include <cstdio>

#include "platform/file_reader-posix.h"
#include "platform/standard_output.h"
#include "seam/failure.h"

namespace kelvoran {

void WriteStandardOutput(const std::vector<std::string_view>& pieces) {
  for (const std::string_view piece : pieces)
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size())
      throw Failure("Stream write error", SystemReason(errno));
  // Buffered bytes may first fail here, after the fwrite calls succeeded.
  if (std::fflush(stdout) != 0) throw Failure("Stream write error", SystemReason(errno));
}

}  // namespace kelvoran
