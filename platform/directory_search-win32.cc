#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_search.h"

namespace kelvoran {

namespace {
// Closes the search however the listing ends, a failed allocation included.
class Search {
 public:
  Search(const std::string& pattern, WIN32_FIND_DATAA* entry)
      : handle_(FindFirstFileA(pattern.c_str(), entry)) {}
  ~Search() {
    if (found()) FindClose(handle_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  bool found() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Next(WIN32_FIND_DATAA* entry) { return FindNextFileA(handle_, entry) != 0; }

 private:
  HANDLE handle_;
};
}  // namespace

std::vector<std::string> ListEntriesWithExtension(const std::string& directory,
                                                  std::string_view extension) {
  // The system matches the pattern itself, letter case ignored, and reports
  // directories and hidden entries alike; every entry it yields is kept.
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  Search search(directory + "*" + std::string(extension), &entry);
  if (!search.found()) return names;
  do names.emplace_back(entry.cFileName);
  while (search.Next(&entry));
  return names;
}

}  // namespace kelvoran
