// Replacing a file whose new text lies in pieces, as the engine holds an
// edited file: the same guarantees as ReplaceFileContents (platform.h)
// without first joining the pieces into one copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

void ReplaceFileWithPieces(const std::string& path, const std::vector<std::string_view>& pieces,
                           const std::string& create_failure, const std::string& write_failure);

}  // namespace kelvoran
