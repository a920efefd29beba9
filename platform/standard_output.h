// Standard output as a file of bytes: what a run shows there instead of
// writing the change log must be the log's very bytes, CR LF as CR LF,
// where the C library of Windows would turn every LF into CR LF.
#pragma once

#include <string_view>
#include <vector>

namespace kelvoran {

// Writes `pieces` one after the other and flushes them. Throws
// Failure("Stream write error", reason).
void WriteStandardOutput(const std::vector<std::string_view>& pieces);

}  // namespace kelvoran
