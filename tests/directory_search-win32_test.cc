// The system's directory search: every entry whose own name ends in the
// extension, in any letter case, and no other; a folder that cannot be
// listed is a failure, not a folder without language files.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/directory_search.h"
#include "seam/failure.h"
#include "tests/temp_folder-win32.h"

namespace kelvoran {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DirectorySearchWin32Test, KeepsEveryNameThatEndsInTheExtensionInAnyLetterCase) {
  const TempFolder folder;
  // The search's short-name matching finds the names left out here.
  for (const char* name : {"a.lng", "B.LNG", "c.Lng", ".lng", "two.dots.lng",
                           "\xC4\x8C"
                           "e\xC5\xA1tina.lng",
                           "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87.lng", "a.lng~", "a.lngbak", "x.LNGX",
                           "lng", "a.ln", "readme.txt", "custom.lng.bak"})
    PutFile(folder.path() + name, "");
  // Nothing is skipped for its type.
  MakeFolder(folder.path() + "sub.lng");
  MakeFolder(folder.path() + "sub.txt");
  EXPECT_EQ(Sorted(ListEntriesWithExtension(folder.path(), ".lng")),
            Sorted({"a.lng", "B.LNG", "c.Lng", ".lng", "two.dots.lng",
                    "\xC4\x8C"
                    "e\xC5\xA1tina.lng",
                    "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87.lng", "sub.lng"}));
}

TEST(DirectorySearchWin32Test, AFolderWithoutMatchesListsNothing) {
  const TempFolder folder;
  EXPECT_EQ(ListEntriesWithExtension(folder.path(), ".lng"), std::vector<std::string>());
  PutFile(folder.path() + "readme.txt", "");
  EXPECT_EQ(ListEntriesWithExtension(folder.path(), ".lng"), std::vector<std::string>());
}

TEST(DirectorySearchWin32Test, AFolderThatCannotBeListedThrows) {
  const TempFolder folder;
  PutFile(folder.path() + "file.lng", "");
  for (const std::string& directory :
       {folder.path() + "missing\\", folder.path() + "missing\\deeper\\",
        folder.path() + "file.lng\\"}) {
    try {
      ListEntriesWithExtension(directory, ".lng");
      ADD_FAILURE() << directory << " was listed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message(), "Unable to list folder " + directory);
      EXPECT_NE(std::string(failure.what()), failure.message()) << "no reason given";
    }
  }
}

}  // namespace
}  // namespace kelvoran
