// The store over the system's profile functions, on real files. The
// functions cut a result too long for the buffer without saying so, so
// listings and values must come whole at any length: around the buffers'
// first sizes (16 KB of listing, 2 KB of value), where a cut result and a
// whole one come back equally long, and well past them. A save puts in the
// file's place the copy that took the pass's changes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_store.h"
#include "tests/temp_folder-win32.h"

namespace kelvoran {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

// "k00000", "k00001" and so on, all of one length.
std::string KeyName(int i) {
  std::string name = std::to_string(100000 + i);
  name[0] = 'k';
  return name;
}

// Distinct names whose listing, each name ended by a NUL, is `total`
// characters long (`total` of 15 or more).
std::vector<std::string> NamesTotalling(std::size_t total) {
  std::vector<std::string> names;
  std::size_t left = total;
  for (int i = 0; left >= 15; ++i, left -= 7) names.push_back(KeyName(i));
  names.push_back(std::string(left - 1, 'z'));
  return names;
}

// A cut listing differs at its end, which is what a failure shows.
testing::AssertionResult ListsAll(const NameList& listed, const std::vector<std::string>& names) {
  if (std::equal(listed.begin(), listed.end(), names.begin(), names.end()))
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << listed.size() << " names listed, the last \""
         << (listed.size() ? listed[listed.size() - 1] : "") << "\"; " << names.size()
         << " in the file, the last \"" << names.back() << "\"";
}

// A file as it reads: "[section]" and "key=value" lines.
std::string Dump(ProfileFile& file) {
  std::string dump;
  for (const std::string_view section : file.ListSections()) {
    dump.append("[").append(section).append("]\n");
    for (const std::string_view key : file.ListKeys(section))
      dump.append(key).append("=").append(file.ReadValue(section, key)).append("\n");
  }
  return dump;
}

// Dumps of thousands of lines differ somewhere in the middle: a failure
// shows the first line that differs.
testing::AssertionResult DumpsAs(const std::string& dump, const std::string& expected) {
  if (dump == expected) return testing::AssertionSuccess();
  const auto [at, _] = std::mismatch(dump.begin(), dump.end(), expected.begin(), expected.end());
  const std::size_t line = dump.rfind('\n', at - dump.begin()) + 1;  // npos + 1 is 0
  const auto rest = [line](const std::string& text) {
    return text.substr(line, text.find('\n', line) - line);
  };
  return testing::AssertionFailure()
         << "reads \"" << rest(dump) << "\" where \"" << rest(expected) << "\" was expected";
}

TEST(DiskStoreWin32Test, ListingsComeWholeAtAnyLength) {
  const TempFolder folder;
  DiskStore store;
  for (const std::size_t total : {16380, 16381, 16382, 16383, 16384, 16385, 16386, 50000}) {
    const std::vector<std::string> names = NamesTotalling(total);
    std::vector<std::string> sections, keys = {"[S]"};
    for (const std::string& name : names) {
      sections.push_back("[" + name + "]");
      keys.push_back(name + "=1");
    }
    const std::string prefix = folder.path() + std::to_string(total);
    PutFile(prefix + "-sections.lng", Lines(sections));
    PutFile(prefix + "-keys.lng", Lines(keys));
    EXPECT_TRUE(ListsAll(store.Open(prefix + "-sections.lng")->ListSections(), names)) << total;
    EXPECT_TRUE(ListsAll(store.Open(prefix + "-keys.lng")->ListKeys("S"), names)) << total;
  }
}

TEST(DiskStoreWin32Test, AValueComesWholeAtAnyLength) {
  const TempFolder folder;
  DiskStore store;
  // Up to the longest value the functions write.
  for (const std::size_t length : {2045, 2046, 2047, 2048, 2049, 5000, 32766}) {
    std::string value(length, ' ');
    for (std::size_t i = 0; i < length; ++i) value[i] = static_cast<char>('a' + i % 26);
    const std::string path = folder.path() + std::to_string(length) + ".lng";
    PutFile(path, Lines({"[S]", "before=1", "k=" + value, "after=2"}));
    const std::string read = store.Open(path)->ReadValue("S", "k");
    EXPECT_EQ(read.size(), length);
    EXPECT_TRUE(read == value) << length;
  }
}

// One contract with the Linux build: a file that is never written keeps its
// key, so deleting one it holds fails; deleting one it lacks is no error.
TEST(DiskStoreWin32Test, ADeletionFromAFileNeverWrittenFailsOnlyForAKeyItHolds) {
  const TempFolder folder;
  const std::string path = folder.path() + "x.lng";
  // An odd byte count: read as far as it decodes, never written.
  const std::string broken = std::string("\xff\xfe[\0A\0]\0\r\0\n\0k\0=\0\x31\0\r\0\n\0", 22) + "z";
  PutFile(path, broken);
  DiskStore store;
  const std::unique_ptr<ProfileFile> file = store.Open(path);
  const NameList keys = file->ListKeys("A");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NO_THROW(file->DeleteKey("A", "missing"));
  EXPECT_NO_THROW(file->DeleteKey("Nowhere", "k"));
  try {
    file->DeleteKey("A", Text(keys[0], keys.form()));
    ADD_FAILURE() << "the deletion of a key the file holds did not fail";
  } catch (const std::exception& f) {
    EXPECT_EQ(std::string(f.what()),
              "Unable to write to " + path + ": the text is not valid UTF-16");
  }
  EXPECT_NO_THROW(store.Save(*file));
  EXPECT_EQ(FileBytes(path), broken);
}

struct Change {
  std::string section, key;
  std::optional<std::string> value;  // nullopt: deleted
};

TEST(DiskStoreWin32Test, ASaveReplacesTheFileWithTheCopyThatTookTheChanges) {
  // A section whose entries take more than the first 16 KB, all read
  // whole by the check of the copy before it replaces the file.
  std::vector<std::string> big = {"[Big]"};
  std::string big_after = "[Big]\n";
  for (int i = 0; i < 2500; ++i) {
    const std::string key = KeyName(i);
    big.push_back(key + "=v");
    if (i != 1000) big_after += key + "=v\n";
  }
  big_after += "last=1\n";

  const struct {
    const char* title;
    std::optional<std::string> before;  // nullopt: no such file
    std::vector<Change> changes;
    std::string after;
  } cases[] = {
      {"a small file",
       Lines({"[S]", "keep=1", "old=2", "[T]", "t=3"}),
       {{"S", "new", "4"}, {"S", "old", std::nullopt}, {"U", "u", "5"}},
       "[S]\nkeep=1\nnew=4\n[T]\nt=3\n[U]\nu=5\n"},
      {"a section over 16 KB",
       Lines(big),
       {{"Big", "last", "1"}, {"Big", "k01000", std::nullopt}},
       big_after},
      {"a file that does not exist yet", std::nullopt, {{"S", "k", "1"}}, "[S]\nk=1\n"},
      // Line ends the functions would not write: a rewrite would show.
      {"a file without changes", "[S]\nk=1\n", {}, "[S]\nk=1\n"},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    const std::string path = folder.path() + "German.lng";
    if (c.before) PutFile(path, *c.before);
    DiskStore store;
    const std::unique_ptr<ProfileFile> file = store.Open(path);
    for (const Change& change : c.changes) {
      if (change.value)
        file->WriteValue(change.section, change.key, *change.value);
      else
        file->DeleteKey(change.section, change.key);
    }
    // Until the save the changes are only on a copy beside the file, and
    // the handle reads them there; a file without changes has no copy.
    EXPECT_TRUE(DumpsAs(Dump(*file), c.after)) << c.title;
    EXPECT_EQ(FileBytes(path), c.before) << c.title;
    std::vector<std::string> during = EntryNames(folder.path());
    if (c.before) std::erase(during, "German.lng");
    if (c.changes.empty()) {
      EXPECT_TRUE(during.empty()) << c.title;
    } else {
      ASSERT_EQ(during.size(), 1u) << c.title;
      EXPECT_TRUE(during[0].starts_with("~kelvoran-") && during[0].ends_with(".tmp")) << during[0];
    }

    // The save ends at the next one, or when the store finishes.
    EXPECT_NO_THROW(store.Save(*file)) << c.title;
    EXPECT_NO_THROW(store.Finish()) << c.title;
    EXPECT_EQ(EntryNames(folder.path()), std::vector<std::string>{"German.lng"}) << c.title;
    if (c.changes.empty()) {
      EXPECT_EQ(FileBytes(path), c.before) << c.title;
    }
    DiskStore later;
    EXPECT_TRUE(DumpsAs(Dump(*later.Open(path)), c.after)) << c.title;
  }
}

// Two names of one file: the second is read once the save under the first
// has ended, so that the store's own save is no edit by someone else. A
// hard link keeps the old text: the save made a new file of the first.
TEST(DiskStoreWin32Test, TwoNamesOfOneFileSeeEachOthersSaves) {
  const TempFolder folder;
  const std::string de = folder.path() + "de.lng", at = folder.path() + "de_AT.lng";
  PutFile(de, "[A]\r\n");
  ASSERT_TRUE(CreateHardLinkW(std::wstring(at.begin(), at.end()).c_str(),
                              std::wstring(de.begin(), de.end()).c_str(), nullptr));
  DiskStore store;
  const std::unique_ptr<ProfileFile> first = store.Open(de);
  first->WriteValue("A", "first", "1");
  store.Save(*first);
  const std::unique_ptr<ProfileFile> second = store.Open(at);
  EXPECT_EQ(second->ListKeys("A"), NameList{});
  second->WriteValue("A", "second", "1");
  EXPECT_NO_THROW({
    store.Save(*second);
    store.Finish();
  });
  EXPECT_TRUE(DumpsAs(Dump(*DiskStore().Open(de)), "[A]\nfirst=1\n"));
  EXPECT_TRUE(DumpsAs(Dump(*DiskStore().Open(at)), "[A]\nsecond=1\n"));
  EXPECT_EQ(EntryNames(folder.path()), (std::vector<std::string>{"de.lng", "de_AT.lng"}));
}

TEST(DiskStoreWin32Test, NothingUnreadOrChangedUnseenIsVouchedFor) {
  const TempFolder folder;
  const auto failure = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& f) {
      return std::string(f.what());
    }
    return std::string("no failure");
  };
  // What cannot be read is no empty reference, and no language file in step.
  const std::string directory = folder.path() + "folder.lng";
  MakeFolder(directory);
  DiskStore store;
  EXPECT_EQ(failure([&] { store.Open(directory, FileRole::kReference)->ListSections(); }),
            "Unable to read " + directory + ": Not a regular file");
  EXPECT_EQ(failure([&] {
              store.Save(*store.Open(directory));
              store.Finish();
            }),
            "Unable to write to " + directory + ": Not a regular file");
  // A same-size edit whose time is put back, as file-sync tools make. The
  // save's end runs on and meets it there: that failure, the first, is the
  // one reported, at the next file's save or on the way out, before the
  // next file takes its place.
  const std::string path = folder.path() + "German.lng", next = folder.path() + "Dutch.lng";
  for (const bool abandoned : {false, true}) {
    PutFile(path, "[S]\r\nk=1\r\n");
    PutFile(next, "[S]\r\n");
    DiskStore saving;
    const std::unique_ptr<ProfileFile> file = saving.Open(path);
    file->WriteValue("S", "new", "2");
    const std::wstring wide(path.begin(), path.end());
    WIN32_FILE_ATTRIBUTE_DATA before;
    ASSERT_TRUE(GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &before));
    PutFile(path, "[S]\r\nk=3\r\n");
    const HANDLE handle =
        CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(handle, &before.ftCreationTime, &before.ftLastAccessTime,
                            &before.ftLastWriteTime));
    CloseHandle(handle);
    const std::string changed = "Unable to write to " + path + ": the file changed during the run";
    if (abandoned) {
      saving.Save(*file);
      const std::optional<FailureText> first = saving.EndAfterFailure();
      ASSERT_TRUE(first);
      EXPECT_EQ(std::string(first->message) + ": " + std::string(first->reason), changed);
    } else {
      EXPECT_EQ(failure([&] {
                  saving.Save(*file);
                  const std::unique_ptr<ProfileFile> second = saving.Open(next);
                  second->WriteValue("S", "n", "1");
                  saving.Save(*second);
                  saving.Finish();
                }),
                changed);
    }
    EXPECT_EQ(FileBytes(path), "[S]\r\nk=3\r\n");
    EXPECT_EQ(FileBytes(next), "[S]\r\n");
    EXPECT_EQ(EntryNames(folder.path()),
              (std::vector<std::string>{"Dutch.lng", "German.lng", "folder.lng"}));
  }
}

// The functions read the reference afresh at every call: each save first
// makes sure it is still the file read, whatever took its place, even a
// file of the same size and time put in by a rename.
TEST(DiskStoreWin32Test, EachSaveFindsTheReferenceChanged) {
  const struct {
    const char* title;
    std::function<void(const std::string& reference, const std::string& folder)> change;
  } cases[] = {
      {"left alone", nullptr},
      {"rewritten", [](const std::string& reference,
                       const std::string&) { PutFile(reference, "[S]\r\nk=1\r\nn=2\r\n"); }},
      {"replaced by a file of the same size and time",
       [&](const std::string& reference, const std::string& folder) {
         const std::string other = folder + "other.txt";
         PutFile(other, "[S]\r\nk=2\r\n");
         KeepingTheTime(reference, [&] {
           ASSERT_TRUE(MoveFileExW(Wide(other).c_str(), Wide(reference).c_str(),
                                   MOVEFILE_REPLACE_EXISTING));
         });
       }},
      {"removed", [&](const std::string& reference,
                      const std::string&) { ASSERT_TRUE(DeleteFileW(Wide(reference).c_str())); }},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    const std::string reference = folder.path() + "custom.lng";
    PutFile(reference, "[S]\r\nk=1\r\n");
    DiskStore store;
    const std::unique_ptr<ProfileFile> read = store.Open(reference, FileRole::kReference);
    ASSERT_EQ(read->ListSections(), NameList{"S"}) << c.title;
    const auto save = [&](const std::string& name) {
      PutFile(folder.path() + name, "[S]\r\n");
      const std::unique_ptr<ProfileFile> file = store.Open(folder.path() + name);
      file->WriteValue("S", "k", "1");
      try {
        store.Save(*file);
        store.Finish();
      } catch (const std::exception& f) {
        return std::string(f.what());
      }
      return std::string("no failure");
    };
    EXPECT_EQ(save("German.lng"), "no failure") << c.title;
    if (c.change) c.change(reference, folder.path());
    EXPECT_EQ(save("Dutch.lng"),
              c.change ? "Unable to read " + reference + ": the file changed during the run"
                       : "no failure")
        << c.title;
    EXPECT_EQ(FileBytes(folder.path() + "Dutch.lng"), c.change ? "[S]\r\n" : "[S]\r\nk=1\r\n")
        << c.title;
  }
}

}  // namespace
}  // namespace kelvoran
