// The profile handle on real files: what is read, and how and when it saves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/failure.h"
#include "platform/platform.h"

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

// Gives each test a new directory of its own, so that a listing of it shows whatever a save left
// behind, a temporary file included.
class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/kelvoran-profile-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // mkdtemp makes the directory with mode 0700, which would shut out another user.
    chmod(name, 0777);  // reachable by the unprivileged user of RunUnprivileged
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Replaces what the file held. The stream is a temporary, so the bytes are flushed and the file
  // is closed when the statement ends.
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that is missing or cannot be opened gives "", as an empty one does; where the
  // difference matters, a test asks fs::exists too.
  static std::string Get(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // A directory iterator promises no order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `check` in a child process without root's exemption from
  // permission bits; true when it returned true.
  static bool RunUnprivileged(const std::function<bool()>& check) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The group goes first: once setuid has given up root, the process may no longer change its
      // group. A failure here exits with 2, which the parent reads as false.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      // _exit ends the child at once, without exit handlers and without flushing output buffers
      // copied from the parent. The exit status is all that comes back, so `check` returns a bool
      // instead of using EXPECT.
      _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as false as well.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The text of the failure met when an edit is made and saved. The edit gives Save something to
  // write; both calls stand in the try, so the failure may come from either.
  static std::string SaveFailure(ProfileFile& file) {
    try {
      file.WriteValue("A", "new", "1");
      file.Save();
    } catch (const Failure& f) {
      return f.what();
    }
    return "no failure";
  }

  fs::path dir_;
};

// ASCII text as UTF-16 with its byte-order mark. 'A' becomes 41 00 in little-endian order and 00
// 41 in big-endian; a byte above 7F would not be converted correctly.
std::string Utf16(std::string_view ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

// The modification time is set far back, so that a save which rewrote the same bytes would still
// show. Deleting a key that is not there must not count as a change.
TEST_F(ProfileFileTest, ReadAndSavedWithoutChangeKeepsBytesAndTime) {
  // The text with NULs is given its length, 15, because a string built from the bare literal would
  // end at the first NUL.
  const std::string files[] = {
      "[A]\r\nk=v\r\n",
      "[A]\nk=v\n",
      "[A]\rk=v\r",
      "; mixed\r\n[A]\nk = v \r\n\r\n[B]\r",
      "[A]\r\nk=v",
      std::string("[A]\r\nk=v\r\n\0x\0\r\n", 15),
      "\xEF\xBB\xBF[A]\r\nk=v\r\n",
      Utf16("[A]\r\nk=v\r\n", true),
      Utf16("[A]\r\nk=v\r\n", false),
      "  ; comment\r\n\t[ A ]  ; x\r\n  k  =  \"v\"  \r\nname3\r\n",
  };
  for (const std::string& bytes : files) {
    const std::string path = Path("x.lng");
    Put(path, bytes);
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), past, 0);
    ProfileFile file(path);
    ASSERT_EQ(file.ListSections()[0], "A") << bytes;
    ASSERT_EQ(file.ReadValue("A", "k"), std::string("v"));
    file.DeleteKey("A", "missing");
    file.Save();
    EXPECT_EQ(Get(path), bytes);
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << bytes;
  }
}

TEST_F(ProfileFileTest, NulBytesAreOrdinary) {
  const std::string path = Path("x.lng");
  // The 11 bytes stop at the CR, so a lone CR ends this line. The value between '=' and that CR is
  // three bytes long.
  Put(path, std::string("[A]\r\nk=\0v\0\r\n", 11));
  EXPECT_EQ(ProfileFile(path).ReadValue("A", "k"), std::string("\0v\0", 3));
}

// The added line, its quotes and its line end all take the file's own encoding, and the mark at
// the start is kept.
TEST_F(ProfileFileTest, SavesEditsInTheFilesEncoding) {
  const std::string path = Path("x.lng");
  Put(path, Utf16("[A]\r\nk=v\r\n", false));
  ProfileFile file(path);
  file.WriteValue("A", "n", "\"1\"");
  file.Save();
  EXPECT_EQ(Get(path), Utf16("[A]\r\nk=v\r\nn=\"1\"\r\n", false));

  Put(path, "\xEF\xBB\xBF[A]\r\nk=v\r\n");
  ProfileFile marked(path);
  marked.WriteValue("A", "k", "\xE9");  // Windows-1252, stored as UTF-8
  marked.Save();
  EXPECT_EQ(Get(path), "\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n");
}

TEST_F(ProfileFileTest, AHandleTouchesNoFileUntilItWrites) {
  const std::string path = Path("new.lng");
  {
    // The handle lives in a block of its own, so the check after it also covers what its
    // destruction does.
    ProfileFile file(path);
    EXPECT_TRUE(file.ListSections().empty());
    EXPECT_TRUE(file.ListKeys("A").empty());
    file.DeleteKey("A", "k");
    file.Save();
  }
  EXPECT_FALSE(fs::exists(path));
  ProfileFile file(path);
  file.WriteValue("S", "k", "\"v\"");
  file.Save();
  EXPECT_EQ(Get(path), "[S]\r\nk=\"v\"\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"new.lng"});
}

TEST_F(ProfileFileTest, SavingKeepsPermissionBitsAndLinks) {
  const std::string target = Path("target.lng"), link = Path("link.lng");
  Put(target, "[A]\r\nk=v\r\n");
  // A mode that a newly created file would not normally get, so a replacement that forgot to copy
  // the bits is noticed.
  chmod(target.c_str(), 0640);
  fs::create_symlink("target.lng", link);
  ProfileFile file(link);
  file.WriteValue("A", "n", "1");
  file.Save();
  // Renaming a new file onto the link's own path would have replaced the link and left the target
  // with its old text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Get(target), "[A]\r\nk=v\r\nn=1\r\n");
  struct stat st;
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.lng", "target.lng"}));
}

TEST_F(ProfileFileTest, WhatIsNotARegularFileIsNeverWritten) {
  fs::create_directory(Path("dir.lng"));
  // A plain open of a FIFO for reading waits until there is a writer, so a handle that did that
  // would hang here.
  ASSERT_EQ(mkfifo(Path("pipe.lng").c_str(), 0666), 0);
  Put(Path("utf16.lng"), std::string("\xFF\xFE[\0A\0]\0\r", 9));  // an odd byte count
  for (const std::string name : {"dir.lng", "pipe.lng", "utf16.lng"}) {
    ProfileFile file(Path(name));
    // rfind from position 0 tests for a prefix; the reason after it may differ from file to file.
    EXPECT_EQ(SaveFailure(file).rfind("Unable to write to " + Path(name) + ": ", 0), 0u) << name;
  }
  EXPECT_EQ(Get(Path("utf16.lng")), std::string("\xFF\xFE[\0A\0]\0\r", 9));
  // The broken text is still read as far as it goes, but refused for writing.
  EXPECT_EQ(ProfileFile(Path("utf16.lng")).ListSections(), NameList{"A"});
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dir.lng", "pipe.lng", "utf16.lng"}));
}

TEST_F(ProfileFileTest, PermissionBitsAreObeyed) {
  const std::string locked = Path("locked.lng"), secret = Path("secret.lng");
  Put(locked, "[A]\r\nk=v\r\n");
  chmod(locked.c_str(), 0444);
  Put(secret, "[A]\r\nk=v\r\n");
  chmod(secret.c_str(), 0200);
  {
    ProfileFile read_only(locked);  // whoever runs the test, root included
    // Root is normally exempt from permission bits, so the refusal cannot be left to a failing
    // open.
    EXPECT_EQ(SaveFailure(read_only), "Unable to write to " + locked + ": Permission denied");
  }
  EXPECT_TRUE(RunUnprivileged([&] {
    ProfileFile read_only(locked);
    ProfileFile unreadable(secret);
    // A file that cannot be read must never pass for an empty one.
    return SaveFailure(read_only) == "Unable to write to " + locked + ": Permission denied" &&
           unreadable.ListSections().empty() &&
           SaveFailure(unreadable) == "Unable to write to " + secret + ": Permission denied";
  }));
  EXPECT_EQ(Get(locked), "[A]\r\nk=v\r\n");
  EXPECT_EQ(Get(secret), "[A]\r\nk=v\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"locked.lng", "secret.lng"}));
}

TEST_F(ProfileFileTest, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  // A directory that refuses new files: the temporary cannot be made.
  const fs::path sub = dir_ / "sub";
  fs::create_directory(sub);
  const std::string path = (sub / "x.lng").string();
  Put(path, "[A]\r\nk=v\r\n");
  // Creating and renaming files needs write permission on the directory. Root would be let
  // through, hence the unprivileged child.
  chmod(sub.c_str(), 0555);
  EXPECT_TRUE(RunUnprivileged([&] {
    ProfileFile file(path);
    return SaveFailure(file) == "Unable to write to " + path + ": Permission denied";
  }));
  // Gives back write permission, without which TearDown could not remove the file when the tests
  // run as an ordinary user.
  chmod(sub.c_str(), 0755);
  EXPECT_EQ(Get(path), "[A]\r\nk=v\r\n");
  // Counts the entries of the directory: x.lng and nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);
}

TEST_F(ProfileFileTest, ReplaceFileContentsReportsEachStage) {
  fs::create_directory(Path("Kelvoran.log"));
  try {
    ReplaceFileContents(Path("Kelvoran.log"), {"x"}, "Cannot create file Kelvoran.log",
                        "Stream write error");
    FAIL() << "no failure";
  } catch (const Failure& f) {
    // message() is the caller's text alone, while what() adds the system's reason after a colon.
    EXPECT_EQ(f.message(), "Cannot create file Kelvoran.log");
    EXPECT_STREQ(f.what(), "Cannot create file Kelvoran.log: Is a directory");
  }
  // With no pieces to write, the file is still created, empty.
  ReplaceFileContents(Path("log"), {}, "create", "write");
  EXPECT_TRUE(fs::exists(Path("log")));
  EXPECT_EQ(fs::file_size(Path("log")), 0u);
}

TEST_F(ProfileFileTest, ASaveThatMayFinishLaterEndsAtTheNextSaveOrOnFinishing) {
  const std::string a = Path("a.lng"), b = Path("b.lng"), c = Path("c.lng");
  for (const std::string& path : {a, b, c}) Put(path, "old");
  // The pieces are written one after the other: "new " and "a" give "new a".
  ReplaceFileContents(a, {"new ", "a"}, "create", "write", SaveCompletion::kMayFinishLater);
  // Under way, the file holds the old text or the new, never a mix; the
  // next save ends it.
  const std::string meanwhile = Get(a);
  EXPECT_TRUE(meanwhile == "old" || meanwhile == "new a") << meanwhile;
  ReplaceFileContents(b, {"new b"}, "create", "write", SaveCompletion::kMayFinishLater);
  // No FinishSaves has run yet, so it is the save of b that completed this one.
  EXPECT_EQ(Get(a), "new a");
  FinishSaves();
  EXPECT_EQ(Get(b), "new b");
  // On the way out after a failure, a save under way still lands.
  ReplaceFileContents(c, {"new c"}, "create", "write", SaveCompletion::kMayFinishLater);
  FinishSavesAfterFailure();
  EXPECT_EQ(Get(c), "new c");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.lng", "b.lng", "c.lng"}));
}

// The blocked save of x surfaces in the call that saves y. This needs the rename to wait for that
// call: had it happened sooner, the remove would have taken the new file and left no failure to
// report.
TEST_F(ProfileFileTest, ALaterSaveThatFailsIsReportedUnderItsOwnMessage) {
  const std::string x = Path("x.lng");
  Put(x, "old");
  ReplaceFileContents(x, {"new"}, "create x", "write x", SaveCompletion::kMayFinishLater);
  // Something now stands in the way of the rename.
  fs::remove(x);
  fs::create_directories(fs::path(x) / "in the way");
  try {
    ReplaceFileContents(Path("y"), {"y"}, "create y", "write y");
    FAIL() << "no failure";
  } catch (const Failure& f) {
    // The text is the first message given for x, not "write x" and neither of those for y.
    EXPECT_EQ(f.message(), "create x");
  }
  // The earlier save is awaited before the new one creates its file, so y never appears.
  EXPECT_FALSE(fs::exists(Path("y")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"x.lng"}));  // no temporary left
}

}  // namespace
}  // namespace kelvoran
