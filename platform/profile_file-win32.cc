// The profile handle over the system's own private-profile functions, which
// read the file afresh and write it through at every call: the handle keeps
// nothing, and Save() has nothing left to do.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/system_reason-win32.h"

namespace kelvoran {

struct ProfileFile::Impl {};

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}
ProfileFile::~ProfileFile() = default;

namespace {
constexpr DWORD kListingStart = 16384;
constexpr DWORD kValueStart = 2048;

// A cut result is not reported as such: a listing that does not fit comes
// back as size - 2 characters, a value as size - 1. So the buffer grows
// until the count stays below that, and nothing is ever cut.
std::string ReadGrowing(const char* section, const char* key, const std::string& path, DWORD start,
                        DWORD cut_at_margin) {
  std::string buffer(start, '\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length =
        GetPrivateProfileStringA(section, key, "", buffer.data(), size, path.c_str());
    if (length < size - cut_at_margin) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The names come each ended by a NUL. An empty name is skipped: no call can
// name it, and the native list format would take it for the list's end.
NameList SplitNames(std::string buffer) {
  NameList names;
  const std::string_view listing = names.Keep(std::move(buffer));
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == std::string_view::npos) end = listing.size();
    if (end > start) names.Append(listing.substr(start, end - start));
    start = end + 1;
  }
  return names;
}
}  // namespace

NameList ProfileFile::ListSections() {
  return SplitNames(ReadGrowing(nullptr, nullptr, path_, kListingStart, 2));
}

NameList ProfileFile::ListKeys(std::string_view section) {
  return SplitNames(ReadGrowing(std::string(section).c_str(), nullptr, path_, kListingStart, 2));
}

std::string ProfileFile::ReadValue(std::string_view section, std::string_view key) {
  return ReadGrowing(std::string(section).c_str(), std::string(key).c_str(), path_, kValueStart, 1);
}

void ProfileFile::WriteValue(std::string_view section, std::string_view key,
                             std::string_view value) {
  if (!WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                  std::string(value).c_str(), path_.c_str()))
    throw Failure("Unable to write to " + path_, LastSystemReason());
}

void ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  // A deletion that does not happen is not an error.
  WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(), nullptr,
                             path_.c_str());
}

void ProfileFile::Save(SaveCompletion) {}

}  // namespace kelvoran
