#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_search.h"
#include "platform/system_reason-win32.h"
#include "platform/wide_text-win32.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {
// Closes the search however the listing ends, a failed allocation included.
class Search {
 public:
  Search(const std::wstring& pattern, WIN32_FIND_DATAW* entry)
      : handle_(FindFirstFileW(pattern.c_str(), entry)) {}
  ~Search() {
    if (found()) FindClose(handle_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  bool found() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Next(WIN32_FIND_DATAW* entry) { return FindNextFileW(handle_, entry) != 0; }

 private:
  HANDLE handle_;
};
}  // namespace

std::vector<std::string> ListEntriesWithExtension(const std::string& directory,
                                                  std::string_view extension) {
  // The system matches the pattern itself, letter case ignored, and reports
  // directories and hidden entries alike. It also matches the short form of
  // a name, so "a.lng~" and "x.LNGX" come back for "*.lng": only an entry
  // whose own name ends in the extension is kept.
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  Search search(SystemPath(directory + "*" + std::string(extension)), &entry);
  if (!search.found()) {
    // No match is an empty folder's answer; any other failure is not.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return names;
    throw Failure(UnableToList(CodePageFromUtf8(directory)), SystemReason(error));
  }
  const std::string wanted = AsciiLower(extension);
  do {
    const std::wstring_view wide = entry.cFileName;
    // A name that UTF-8 cannot carry (an unpaired surrogate) would name
    // another file once converted; it is left alone.
    if (!FitsUtf8(wide)) continue;
    std::string name = Utf8FromWide(wide);
    if (name.size() >= extension.size() &&
        AsciiLower(std::string_view(name).substr(name.size() - extension.size())) == wanted)
      names.push_back(std::move(name));
  } while (search.Next(&entry));
  return names;
}

}  // namespace kelvoran
