#include <dirent.h>

#include "platform/platform.h"

namespace kelvoran {

std::vector<std::string> ListEntriesWithExtension(const std::string& directory,
                                                  std::string_view extension) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  // Like the Windows search, an entry is reported whatever its type, and the
  // search ends at the first failure of the next-entry call.
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() >= extension.size() &&
        SameTextIgnoringCase(name.substr(name.size() - extension.size()), extension))
      names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace kelvoran
