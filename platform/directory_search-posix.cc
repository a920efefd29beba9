#include <dirent.h>

#include <cerrno>

#include "platform/directory_search.h"
#include "platform/file_reader-posix.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

std::vector<std::string> ListEntriesWithExtension(const std::string& directory,
                                                  std::string_view extension) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr)
    throw Failure(UnableToList(directory.empty() ? std::string(".") : directory),
                  SystemReason(errno));
  // Like the Windows search, an entry is reported whatever its type, and the
  // search ends at the first failure of the next-entry call.
  const std::string wanted = AsciiLower(extension);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() >= extension.size() &&
        AsciiLower(name.substr(name.size() - extension.size())) == wanted)
      names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace kelvoran
