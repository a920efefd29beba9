// Real files for the Windows tests: a folder of the test's own under the
// system's temporary folder, gone with all it holds when the test ends.
// Paths are UTF-8, as they cross the platform's seam.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Ends in a backslash.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The wide form of a UTF-8 path, for the system's calls.
std::wstring Wide(std::string_view utf8);
// Makes `change` to the file `path`, then puts its last write's time back;
// throws on failure.
void KeepingTheTime(const std::string& path, const std::function<void()>& change);
// Creates or replaces the file `path` with `bytes`; throws on failure.
void PutFile(const std::string& path, std::string_view bytes);
// The file's bytes, or nullopt when it cannot be read.
std::optional<std::string> FileBytes(const std::string& path);
// Creates the folder `path`; throws on failure.
void MakeFolder(const std::string& path);
// The names of every entry of `folder` but "." and "..", sorted.
std::vector<std::string> EntryNames(const std::string& folder);

}  // namespace kelvoran
