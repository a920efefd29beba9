// Windows paths: any of '\', '/' and ':' ends a folder, and the program's
// own path is the system's answer, not what it was started by.
#include <gtest/gtest.h>
#include <windows.h>

#include "seam/paths.h"

namespace kelvoran {
namespace {

TEST(PathsWin32Test, TheLastSeparatorOfAnyKindSplitsAPath) {
  const struct {
    std::string_view path, directory, name;
  } cases[] = {
      {"C:\\Lang\\German.lng", "C:\\Lang\\", "German.lng"},
      {"C:/Lang/German.lng", "C:/Lang/", "German.lng"},
      {"C:German.lng", "C:", "German.lng"},
      {"C:\\Lang/sub\\x.lng", "C:\\Lang/sub\\", "x.lng"},
      {"C:\\Lang\\sub/x.lng", "C:\\Lang\\sub/", "x.lng"},
      {"\\\\server\\share\\x.lng", "\\\\server\\share\\", "x.lng"},
      {"\\\\?\\C:\\Lang\\x.lng", "\\\\?\\C:\\Lang\\", "x.lng"},
      {"C:\\Lang\\", "C:\\Lang\\", ""},
      {"C:", "C:", ""},
      {"German.lng", "", "German.lng"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
}

TEST(PathsWin32Test, TheExecutablePathIsTheRunningProgramWhateverItWasStartedBy) {
  const std::string path = ExecutablePath(nullptr);
  for (const char* argv0 : {"C:\\elsewhere\\other.exe", "other", ""})
    EXPECT_EQ(ExecutablePath(argv0), path) << argv0;
  EXPECT_EQ(AsciiLower(NamePart(path)), "unit_tests.exe");
  // A full path, of a file that is there.
  ASSERT_GE(path.size(), 3u);
  EXPECT_TRUE(path.substr(1, 2) == ":\\" || path.starts_with("\\\\")) << path;
  std::wstring wide(path.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), path.size())));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY) << path;
}

}  // namespace
}  // namespace kelvoran
