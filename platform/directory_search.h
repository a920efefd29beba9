// The system's directory search, for the real store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// Names of the entries of `directory` whose name ends in `extension`
// (".lng"), letter case of the extension ignored as the system's search
// ignores it. Nothing is skipped for its type or attributes; the order is
// the system's. `directory` is empty or ends with a separator. A folder that
// cannot be opened for listing is no folder without matches: it throws
// Failure("Unable to list folder <directory>", reason).
std::vector<std::string> ListEntriesWithExtension(const std::string& directory,
                                                  std::string_view extension);

}  // namespace kelvoran
