// The real store on real files: what a profile file reads, and how and when
// the store saves it.
#include "platform/disk_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "reconciler/run_driver.h"
#include "seam/failure.h"
#include "seam/file_rules.h"

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

class DiskStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kelvoran-profile-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    chmod(name, 0777);  // reachable by the unprivileged user of RunUnprivileged
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `check` in a child process without root's exemption from
  // permission bits; true when it returned true.
  static bool RunUnprivileged(const std::function<bool()>& check) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::unique_ptr<ProfileFile> Open(const std::string& name) { return store_.Open(Path(name)); }

  // What writing a key and saving says.
  static std::string SaveFailure(ProfileStore& store, ProfileFile& file) {
    try {
      file.WriteValue("A", "new", "1");
      store.Save(file);
      store.Finish();
    } catch (const Failure& f) {
      return f.what();
    }
    return "no failure";
  }
  std::string SaveFailure(const std::string& name) {
    DiskStore store;
    return SaveFailure(store, *store.Open(Path(name)));
  }

  fs::path dir_;
  DiskStore store_;
};

std::string Utf16(std::string_view ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

TEST_F(DiskStoreTest, ReadAndSavedWithoutChangeKeepsBytesAndTime) {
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
    const std::unique_ptr<ProfileFile> file = Open("x.lng");
    ASSERT_EQ(file->ListSections()[0], "A") << bytes;
    ASSERT_EQ(file->ReadValue("A", "k"), std::string("v"));
    file->DeleteKey("A", "missing");
    store_.Save(*file);
    store_.Finish();
    EXPECT_EQ(Get(path), bytes);
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << bytes;
  }
}

TEST_F(DiskStoreTest, NulBytesAreOrdinary) {
  const std::string path = Path("x.lng");
  Put(path, std::string("[A]\r\nk=\0v\0\r\n", 11));
  EXPECT_EQ(Open("x.lng")->ReadValue("A", "k"), std::string("\0v\0", 3));
}

TEST_F(DiskStoreTest, SavesEditsInTheFilesEncoding) {
  const std::string path = Path("x.lng");
  Put(path, Utf16("[A]\r\nk=v\r\n", false));
  const std::unique_ptr<ProfileFile> file = Open("x.lng");
  file->WriteValue("A", "n", "\"1\"");
  store_.Save(*file);
  store_.Finish();
  EXPECT_EQ(Get(path), Utf16("[A]\r\nk=v\r\nn=\"1\"\r\n", false));

  Put(path, "\xEF\xBB\xBF[A]\r\nk=v\r\n");
  const std::unique_ptr<ProfileFile> marked = Open("x.lng");
  marked->WriteValue("A", "k", "\xE9");  // Windows-1252, stored as UTF-8
  store_.Save(*marked);
  store_.Finish();
  EXPECT_EQ(Get(path), "\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n");
}

TEST_F(DiskStoreTest, AHandleTouchesNoFileUntilItWrites) {
  const std::string path = Path("new.lng");
  {
    const std::unique_ptr<ProfileFile> file = Open("new.lng");
    EXPECT_TRUE(file->ListSections().empty());
    EXPECT_TRUE(file->ListKeys("A").empty());
    file->DeleteKey("A", "k");
    store_.Save(*file);
    store_.Finish();
  }
  EXPECT_FALSE(fs::exists(path));
  const std::unique_ptr<ProfileFile> file = Open("new.lng");
  file->WriteValue("S", "k", "\"v\"");
  store_.Save(*file);
  store_.Finish();
  EXPECT_EQ(Get(path), "[S]\r\nk=\"v\"\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"new.lng"});
}

TEST_F(DiskStoreTest, SavingKeepsPermissionBitsAndLinks) {
  const std::string target = Path("target.lng"), link = Path("link.lng");
  Put(target, "[A]\r\nk=v\r\n");
  chmod(target.c_str(), 0640);
  fs::create_symlink("target.lng", link);
  const std::unique_ptr<ProfileFile> file = Open("link.lng");
  file->WriteValue("A", "n", "1");
  store_.Save(*file);
  store_.Finish();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Get(target), "[A]\r\nk=v\r\nn=1\r\n");
  struct stat st;
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.lng", "target.lng"}));
}

TEST_F(DiskStoreTest, WhatIsNotARegularFileIsNeverWritten) {
  fs::create_directory(Path("dir.lng"));
  ASSERT_EQ(mkfifo(Path("pipe.lng").c_str(), 0666), 0);
  Put(Path("utf16.lng"), std::string("\xFF\xFE[\0A\0]\0\r", 9));  // an odd byte count
  for (const std::string name : {"dir.lng", "pipe.lng", "utf16.lng"})
    EXPECT_EQ(SaveFailure(name).rfind("Unable to write to " + Path(name) + ": ", 0), 0u) << name;
  EXPECT_EQ(Get(Path("utf16.lng")), std::string("\xFF\xFE[\0A\0]\0\r", 9));
  EXPECT_EQ(Open("utf16.lng")->ListSections(), NameList{"A"});
  EXPECT_EQ(Entries(), (std::vector<std::string>{"dir.lng", "pipe.lng", "utf16.lng"}));
}

TEST_F(DiskStoreTest, AReferenceReadOnlyInPartIsNotTrusted) {
  const std::string broken = Utf16("[A]\r\nk=v\r\nz=1\r\n", true).insert(22, "\x00\xDC", 2);
  const std::string unmarked = Utf16("[A]\r\nk=v\r\n", true).substr(2);
  const struct {
    std::string bytes, reason;
  } cases[] = {
      {broken, "the text is not valid UTF-16"},
      {unmarked, "UTF-16 text without a byte-order mark"},
  };
  for (const auto& c : cases) {
    Put(Path("custom.lng"), c.bytes);
    try {
      store_.Open(Path("custom.lng"), FileRole::kReference)->ListSections();
      ADD_FAILURE() << "no failure for " << c.reason;
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "Unable to read " + Path("custom.lng") + ": " + c.reason);
    }
    // As a language file it is read, and never written: a write fails, and
    // so does the deletion of a key it holds, or the log would tell of it.
    Put(Path("x.lng"), c.bytes);
    EXPECT_EQ(SaveFailure("x.lng"), "Unable to write to " + Path("x.lng") + ": " + c.reason);
    const std::unique_ptr<ProfileFile> file = Open("x.lng");
    const NameList sections = file->ListSections();
    ASSERT_EQ(sections.size(), 1u);
    const Text section(sections[0], sections.form());
    const NameList keys = file->ListKeys(section);
    ASSERT_FALSE(keys.empty());
    file->DeleteKey(section, "missing");
    try {
      file->DeleteKey(section, Text(keys[0], keys.form()));
      ADD_FAILURE() << "no failure for " << c.reason;
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "Unable to write to " + Path("x.lng") + ": " + c.reason);
    }
    EXPECT_EQ(Get(Path("x.lng")), c.bytes);
  }
  // A reference that is missing, or cannot be read at all, holds nothing.
  fs::remove(Path("custom.lng"));
  EXPECT_TRUE(store_.Open(Path("custom.lng"), FileRole::kReference)->ListSections().empty());
}

TEST_F(DiskStoreTest, PermissionBitsAreObeyed) {
  const std::string locked = Path("locked.lng"), secret = Path("secret.lng");
  Put(locked, "[A]\r\nk=v\r\n");
  chmod(locked.c_str(), 0444);
  Put(secret, "[A]\r\nk=v\r\n");
  chmod(secret.c_str(), 0200);
  // Whoever runs the test, root included.
  EXPECT_EQ(SaveFailure("locked.lng"), "Unable to write to " + locked + ": Permission denied");
  EXPECT_TRUE(RunUnprivileged([&] {
    DiskStore store;
    const std::unique_ptr<ProfileFile> unreadable = store.Open(secret);
    // A file that cannot be read must never pass for an empty one.
    return SaveFailure("locked.lng") == "Unable to write to " + locked + ": Permission denied" &&
           unreadable->ListSections().empty() &&
           SaveFailure(store, *unreadable) ==
               "Unable to write to " + secret + ": Permission denied";
  }));
  EXPECT_EQ(Get(locked), "[A]\r\nk=v\r\n");
  // Read back by its owner, who may be no other user than the one above.
  chmod(secret.c_str(), 0600);
  EXPECT_EQ(Get(secret), "[A]\r\nk=v\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"locked.lng", "secret.lng"}));
}

TEST_F(DiskStoreTest, WhatCannotBeReadIsNeverVouchedFor) {
  // A reference that exists but cannot be read is no empty one; a language
  // file that cannot be read fails its save even with nothing to write.
  fs::create_directory(Path("folder.lng"));
  const std::string message = ": " + std::string(kNotRegularFile);
  const auto failure = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const Failure& f) {
      return std::string(f.what());
    }
    return std::string("no failure");
  };
  DiskStore store;
  const std::unique_ptr<ProfileFile> reference =
      store.Open(Path("folder.lng"), FileRole::kReference);
  EXPECT_EQ(failure([&] { reference->ListSections(); }),
            "Unable to read " + Path("folder.lng") + message);
  EXPECT_TRUE(store.Open(Path("absent.lng"), FileRole::kReference)->ListSections().empty());
  const std::unique_ptr<ProfileFile> untouched = Open("folder.lng");
  EXPECT_EQ(failure([&] { store.Save(*untouched); }),
            "Unable to write to " + Path("folder.lng") + message);
  const std::unique_ptr<ProfileFile> listed = Open("folder.lng");
  EXPECT_TRUE(listed->ListKeys("A").empty());
  EXPECT_EQ(failure([&] { store.Save(*listed); }),
            "Unable to write to " + Path("folder.lng") + message);
  EXPECT_EQ(failure([&] { store.Save(*store.Open(Path("absent.lng"))); }), "no failure");
}

TEST_F(DiskStoreTest, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  // A folder that refuses new files: the new file cannot be made, though
  // the file itself may be written, and the message says where it failed.
  const fs::path sub = dir_ / "sub";
  fs::create_directory(sub);
  Put((sub / "x.lng").string(), "[A]\r\nk=v\r\n");
  chmod((sub / "x.lng").c_str(), 0666);
  chmod(sub.c_str(), 0555);
  EXPECT_TRUE(RunUnprivileged([&] {
    return SaveFailure("sub/x.lng") == "Unable to write to " + Path("sub/x.lng") + ": the folder " +
                                           sub.string() + " is not writable";
  }));
  chmod(sub.c_str(), 0755);
  EXPECT_EQ(Get((sub / "x.lng").string()), "[A]\r\nk=v\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);
}

TEST_F(DiskStoreTest, TheChangeLogIsReplacedWholeOrNotAtAll) {
  fs::create_directory(Path("Kelvoran.log"));
  try {
    store_.SaveChangeLog(Path("Kelvoran.log"), {"x"});
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message(), "Cannot create file " + Path("Kelvoran.log"));
    EXPECT_EQ(std::string(f.what()), f.message() + ": Is a directory");
  }
  Put(Path("log"), "an earlier, longer log");
  store_.SaveChangeLog(Path("log"), {"new ", "log"});
  EXPECT_EQ(Get(Path("log")), "new log");
  store_.SaveChangeLog(Path("log"), {});
  EXPECT_EQ(fs::file_size(Path("log")), 0u);
  // What is appended goes to the new file, which is the log only once saved.
  store_.PrepareChangeLog(Path("log"));
  store_.AppendChangeLog(Path("log"), {"grown ", "in "});
  store_.AppendChangeLog(Path("log"), {"pieces"});
  EXPECT_EQ(fs::file_size(Path("log")), 0u);
  store_.SaveChangeLog(Path("log"), {" at last"});
  EXPECT_EQ(Get(Path("log")), "grown in pieces at last");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Kelvoran.log", "log"}));
}

// The store that saves `name` with `key` added, and leaves the save under way.
std::unique_ptr<DiskStore> SaveUnderWay(const std::string& path, const std::string& key) {
  auto store = std::make_unique<DiskStore>();
  const std::unique_ptr<ProfileFile> file = store->Open(path);
  file->WriteValue("A", key, "1");
  store->Save(*file);
  return store;
}

TEST_F(DiskStoreTest, ASaveEndsAtTheNextSaveOrWhenTheStoreFinishes) {
  const std::string a = Path("a.lng"), b = Path("b.lng"), c = Path("c.lng");
  for (const std::string& path : {a, b, c}) Put(path, "[A]\r\n");
  const std::unique_ptr<DiskStore> store = SaveUnderWay(a, "a");
  // Under way, the file holds the old text or the new, never a mix, and the
  // new file has no name that anything could find or leave behind.
  const std::string meanwhile = Get(a);
  EXPECT_TRUE(meanwhile == "[A]\r\n" || meanwhile == "[A]\r\na=1\r\n") << meanwhile;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.lng", "b.lng", "c.lng"}));
  const std::unique_ptr<ProfileFile> second = store->Open(b);
  second->WriteValue("A", "b", "1");
  store->Save(*second);
  EXPECT_EQ(Get(a), "[A]\r\na=1\r\n");
  store->Finish();
  EXPECT_EQ(Get(b), "[A]\r\nb=1\r\n");
  // On the way out after a failure, a save under way still lands.
  EXPECT_FALSE(SaveUnderWay(c, "c")->EndAfterFailure());
  EXPECT_EQ(Get(c), "[A]\r\nc=1\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.lng", "b.lng", "c.lng"}));
}

TEST_F(DiskStoreTest, TwoNamesOfOneFileSeeEachOthersSaves) {
  // The store's own save of a file under one name is no edit by someone
  // else under the other: the second name is read once that save ended.
  for (const bool symbolic : {true, false}) {
    const std::string shared = Path("shared.ini"), de = Path("de.lng"), at = Path("de_AT.lng");
    Put(shared, "[A]\r\n");
    if (symbolic) {
      fs::create_symlink(shared, de);
      fs::create_symlink(shared, at);
    } else {
      fs::create_hard_link(shared, de);
      fs::create_hard_link(shared, at);
    }
    DiskStore store;
    const std::unique_ptr<ProfileFile> first = store.Open(de);
    first->WriteValue("A", "first", "1");
    store.Save(*first);
    const std::unique_ptr<ProfileFile> second = store.Open(at);
    // A hard link keeps the old text: the save made a new file of de.lng.
    const std::string before = symbolic ? "[A]\r\nfirst=1\r\n" : "[A]\r\n";
    EXPECT_EQ(second->ListKeys("A"), symbolic ? NameList{"first"} : NameList{}) << symbolic;
    EXPECT_EQ(SaveFailure(store, *second), "no failure") << symbolic;
    EXPECT_EQ(Get(at), before + "new=1\r\n") << symbolic;
    fs::remove(de);
    fs::remove(at);
    fs::remove(shared);
  }
}

// Passes that run together: a pass of a later name waits for the save
// under an earlier one to end, and sees it, wherever the other pass is.
TEST_F(DiskStoreTest, TwoNamesOfOneFileSeeEachOthersSavesInPassesThatRunTogether) {
  for (const bool symbolic : {true, false}) {
    const std::string shared = Path("shared.ini");
    Put(Path("custom.lng"), "[A]\r\nk=v\r\n");
    Put(shared, "[A]\r\nold=1\r\n");
    const char* names[] = {"a.lng", "de.lng", "b.lng", "de_AT.lng", "c.lng"};
    for (const char* name : names) {
      if (std::string_view(name).starts_with("de"))
        symbolic ? fs::create_symlink(shared, Path(name))
                 : fs::create_hard_link(shared, Path(name));
      else
        Put(Path(name), "[A]\r\n");
    }
    const fs::path before = fs::current_path();
    fs::current_path(dir_);  // where the change log goes
    DiskStore store;
    std::string failure;
    try {
      kelvoran::Run(store, Path(""), LogKept::kInStore, 4);
    } catch (const Failure& f) {
      failure = f.what();
    }
    fs::current_path(before);
    EXPECT_EQ(failure, "") << symbolic;
    for (const char* name : names) EXPECT_EQ(Get(Path(name)), "[A]\r\nk=\"v\"\r\n") << name;
    // Through links the second name found the file in step; a hard link
    // kept the old text, a file of its own now.
    const std::string log = Get(Path("Kelvoran.log"));
    EXPECT_NE(log.find("### de_AT.lng\r\n" + std::string(symbolic ? "\r\n" : "[A]")),
              std::string::npos)
        << log;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
  }
}

// A file read in two parts, each a document of its own from a header past
// the middle on, reads and changes as the file read whole: through the
// file's handle and through the parts' own, each section's operations
// reaching the part that PartOf names.
TEST_F(DiskStoreTest, AFileReadInPartsReadsAndChangesAsOneDocument) {
  // The first line ends in LF, the rest in CR LF: new lines take LF, in
  // the second part too. Its [Dup] is never consulted; [a] is [A]'s name
  // in other letters, and the last line has no terminator.
  const std::string first = "; top\n[A]\r\nk1=1\r\n[Dup]\r\nd=first\r\n; " + std::string(200, 'x') +
                            "\r\n",
                    second = "[B]\r\nb=2\r\n[Dup]\r\nd=second\r\n[c]\r\nk9=9";
  const auto edit = [](ProfileFile& file, const std::function<ProfileFile&(Text)>& reach) {
    EXPECT_EQ(reach("Dup").ReadValue("Dup", "d"), "first");
    EXPECT_EQ(reach("b").ListKeys("b"), NameList({"b"}));
    reach("Dup").WriteValue("Dup", "n", "1");
    reach("B").WriteValue("B", "new", "x");
    reach("New").WriteValue("New", "k", "v");
    reach("New").WriteValue("New", "k2", "v2");
    reach("A").DeleteKey("A", "k1");
    reach("C").DeleteKey("C", "k9");
    EXPECT_EQ(file.ListSections(), NameList({"A", "Dup", "B", "Dup", "c", "New"}));
  };
  const std::string whole = [&] {
    Put(Path("whole.lng"), first + second);
    DiskStore store;
    const std::unique_ptr<ProfileFile> file = store.Open(Path("whole.lng"));
    edit(*file, [&](Text) -> ProfileFile& { return *file; });
    store.Save(*file);
    store.Finish();
    return Get(Path("whole.lng"));
  }();
  EXPECT_EQ(whole, "; top\n[A]\r\n[Dup]\r\nd=first\r\nn=1\n; " + std::string(200, 'x') +
                       "\r\n[B]\r\nb=2\r\nnew=x\n[Dup]\r\nd=second\r\n[c]\r\n[New]\nk=v\nk2=v2\n");
  for (const bool through_parts : {false, true}) {
    Put(Path("parts.lng"), first + second);
    DiskStore store;
    store.ReadInPartsFrom(1);
    const std::unique_ptr<ProfileFile> file = store.Open(Path("parts.lng"));
    FileParts* const parts = store.ReadInParts(*file);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->size(), 2u);
    EXPECT_EQ(parts->part(1).ListSections(), NameList({"B", "Dup", "c"}));
    edit(*file, [&](Text section) -> ProfileFile& {
      return through_parts ? parts->part(parts->PartOf(section)) : *file;
    });
    store.Save(*file);
    store.Finish();
    EXPECT_EQ(Get(Path("parts.lng")), whole) << through_parts;
  }
}

// A file is read whole where no header begins a line just past its middle,
// where it has a mark, or where a NUL byte may make it UTF-16 without one;
// and where it is smaller than the size from which files are read in parts.
TEST_F(DiskStoreTest, AFileWithoutAPlaceToPartIsReadWhole) {
  const std::string padding = "; " + std::string(200, 'x') + "\r\n";
  const std::string cases[] = {
      "[A]\r\nk=1\r\n" + padding + "k=2\r\n",
      "\xEF\xBB\xBF[A]\r\n" + padding + "[B]\r\nb=1\r\n",
      std::string("[A]\r\nk=\0\r\n", 9) + padding + "[B]\r\nb=1\r\n",
  };
  for (const std::string& text : cases) {
    Put(Path("a.lng"), text);
    DiskStore store;
    store.ReadInPartsFrom(1);
    const std::unique_ptr<ProfileFile> file = store.Open(Path("a.lng"));
    EXPECT_EQ(store.ReadInParts(*file), nullptr) << text;
    file->WriteValue("A", "new", "1");
    store.Save(*file);
    store.Finish();
    EXPECT_NE(Get(Path("a.lng")).find("new=1"), std::string::npos);
  }
  Put(Path("b.lng"), "[A]\r\n" + padding + "[B]\r\nb=1\r\n");
  const std::unique_ptr<ProfileFile> file = store_.Open(Path("b.lng"));
  EXPECT_EQ(store_.ReadInParts(*file), nullptr);
}

TEST_F(DiskStoreTest, AFileChangedDuringTheRunIsNotReplaced) {
  const std::string x = Path("x.lng"), y = Path("y.lng");
  Put(x, "[A]\r\n");
  Put(y, "[A]\r\n");
  const std::string failure = "Unable to write to " + x + ": the file changed during the run";
  // An editor saves the file, by rewriting it or by replacing it, after it
  // was read and before it is replaced.
  const std::function<void()> edits[] = {
      [&] { Put(x, "[A]\r\nmine=1\r\n"); },
      [&] {
        Put(Path("other"), "[A]\r\nmine=1\r\n");
        fs::rename(Path("other"), x);
      },
      [&] { fs::remove(x); },
      // A file-sync tool: the same size, and the times put back.
      [&] {
        struct stat before;
        ASSERT_EQ(stat(x.c_str(), &before), 0);
        Put(x, "[B]\r\n");
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, x.c_str(), times, 0), 0);
      },
  };
  for (const auto& edit : edits) {
    Put(x, "[A]\r\n");
    DiskStore store;
    const std::unique_ptr<ProfileFile> file = store.Open(x);
    file->WriteValue("A", "k", "1");
    edit();
    const bool existed = fs::exists(x);
    const std::string users = existed ? Get(x) : "";
    EXPECT_EQ(SaveFailure(store, *file), failure);
    EXPECT_EQ(fs::exists(x), existed);
    if (existed) {
      EXPECT_EQ(Get(x), users);
    }
  }
  // A save whose end runs on meets the change there, and that failure, the
  // first, is the one reported, before the next file is written.
  for (const bool abandoned : {false, true}) {
    Put(x, "[A]\r\n");
    DiskStore store;
    const std::unique_ptr<ProfileFile> file = store.Open(x);
    file->WriteValue("A", "k", "1");
    Put(x, "[A]\r\nmine=1\r\n");
    store.Save(*file);
    if (abandoned) {
      const std::optional<FailureText> first = store.EndAfterFailure();
      ASSERT_TRUE(first);
      EXPECT_EQ(std::string(first->message) + ": " + std::string(first->reason), failure);
    } else {
      EXPECT_EQ(SaveFailure(store, *store.Open(y)), failure);
    }
    EXPECT_EQ(Get(x), "[A]\r\nmine=1\r\n");
    EXPECT_EQ(Get(y), "[A]\r\n");
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"x.lng", "y.lng"}));
}

TEST_F(DiskStoreTest, ANameOfAnyLengthTheSystemAllowsIsSaved) {
  const std::string name = std::string(251, 'n') + ".lng";  // 255 bytes
  Put(Path(name), "[A]\r\n");
  EXPECT_EQ(SaveFailure(name), "no failure");
  EXPECT_EQ(Get(Path(name)), "[A]\r\nnew=1\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

// A rehearsal makes every save but its last step: what would fail the run
// fails it, under the same words, and nothing is changed or left.
TEST_F(DiskStoreTest, ARehearsalChecksEverySaveAndChangesNothing) {
  const std::string x = Path("x.lng"), locked = Path("locked.lng"), log = Path("Kelvoran.log");
  Put(x, "[A]\r\n");
  Put(locked, "[A]\r\n");
  chmod(locked.c_str(), 0444);
  Put(log, "earlier\r\n");
  {
    DiskStore store(nullptr, SaveEffect::kRehearse);
    store.PrepareChangeLog(log);
    EXPECT_EQ(SaveFailure(store, *store.Open(x)), "no failure");
    EXPECT_EQ(SaveFailure(store, *store.Open(locked)),
              "Unable to write to " + locked + ": Permission denied");
    // Saved by someone else meanwhile: the run would not replace it.
    const std::unique_ptr<ProfileFile> file = store.Open(x);
    file->WriteValue("A", "k", "1");
    Put(x, "[A]\r\nmine=1\r\n");
    try {
      store.Save(*file);
      ADD_FAILURE() << "a file changed during the rehearsal was not found";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "Unable to write to " + x + ": " + kChangedDuringRun);
    }
    store.SaveChangeLog(log, {"new\r\n"});
    store.Finish();
  }
  EXPECT_EQ(Get(x), "[A]\r\nmine=1\r\n");
  EXPECT_EQ(Get(locked), "[A]\r\n");
  EXPECT_EQ(Get(log), "earlier\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Kelvoran.log", "locked.lng", "x.lng"}));
}

}  // namespace
}  // namespace kelvoran
