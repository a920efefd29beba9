// What a file shows of itself. A folder's listing, asked again and again,
// tells what a name leads to as an opening of the name does, whatever was
// put in its place since.
#include "platform/file_handle-win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/temp_folder-win32.h"

namespace kelvoran {
namespace {

TEST(FileHandleWin32Test, AFolderEntryTellsWhatItsNameLeadsToNow) {
  const TempFolder folder;
  const std::string path = folder.path() + "custom.lng", other = folder.path() + "other.txt";
  PutFile(path, "[S]\r\nk=1\r\n");
  const std::optional<FileFacts> first = FactsAt(Wide(path));
  ASSERT_TRUE(first && first->identity.exists);
  const std::optional<FolderEntry> entry = FolderEntry::Of(path, *first);
  ASSERT_TRUE(entry);
  const struct {
    const char* title;
    std::function<void()> change;
  } cases[] = {
      {"left alone", [] {}},
      {"rewritten", [&] { PutFile(path, "[S]\r\nk=1\r\nn=2\r\n"); }},
      {"replaced by a file of the same size and time",
       [&] {
         PutFile(other, "[S]\r\nk=1\r\nn=3\r\n");
         KeepingTheTime(path, [&] {
           ASSERT_TRUE(
               MoveFileExW(Wide(other).c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING));
         });
       }},
      {"removed", [&] { ASSERT_TRUE(DeleteFileW(Wide(path).c_str())); }},
      {"put back", [&] { PutFile(path, "[S]\r\n"); }},
  };
  std::optional<FileFacts> last = first;
  for (const auto& c : cases) {
    c.change();
    const std::optional<FileFacts> now = entry->Now(), opened = FactsAt(Wide(path));
    ASSERT_TRUE(now && opened) << c.title;
    EXPECT_EQ(now->identity, opened->identity) << c.title;
    EXPECT_EQ(now->identity == last->identity, c.title == std::string("left alone")) << c.title;
    last = now;
  }
}

// The listing is the folder's, not its path's: another folder put in its
// place would go unseen, so the folder stays where it is while watched.
TEST(FileHandleWin32Test, AWatchedFolderCannotBeMoved) {
  const TempFolder folder;
  const std::string inner = folder.path() + "program", moved = folder.path() + "moved";
  MakeFolder(inner);
  const std::string path = inner + "\\custom.lng";
  PutFile(path, "[S]\r\nk=1\r\n");
  const std::optional<FileFacts> first = FactsAt(Wide(path));
  ASSERT_TRUE(first && first->identity.exists);
  {
    const std::optional<FolderEntry> entry = FolderEntry::Of(path, *first);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(MoveFileExW(Wide(inner).c_str(), Wide(moved).c_str(), 0));
    const std::optional<FileFacts> now = entry->Now();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->identity, first->identity);
  }
  EXPECT_TRUE(MoveFileExW(Wide(inner).c_str(), Wide(moved).c_str(), 0));
}

}  // namespace
}  // namespace kelvoran
