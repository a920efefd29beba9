// The store over the system's own private-profile functions. They rewrite
// the whole file at every write and report neither a full disk nor a file
// too large for them, so a language file is never edited in place: its
// first change copies it beside itself, the functions make every change of
// the pass on the copy, and the copy replaces the file at the save, once it
// reads back as the pass left it. A file without changes is not copied.
//
// The functions are reached through their wide forms, which take any path
// the system can name; names and values cross the seam in the 8-bit code
// page, converted as the 8-bit functions convert them, so that the tool
// compares and logs what those give. A change is made with the spelling the
// file itself uses, kept beside the 8-bit form handed out.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/directory_search.h"
#include "platform/disk_store.h"
#include "platform/failure.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "platform/profile/text_encoding.h"
#include "platform/system_reason-win32.h"
#include "platform/wide_text-win32.h"

namespace kelvoran {

namespace {

constexpr DWORD kListingStart = 16384;
constexpr DWORD kValueStart = 2048;

// What the functions of a 32-bit process can hold: they parse a file into
// about six times its size at once, and a file they cannot hold reads as
// empty, or as its beginning, and is then rewritten as such. Well below
// where Wine gives up (about 300 MB), with room for the reference's copy.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{64} << 20;

// The longest value the functions pass on whole: the system's counted
// strings hold 65,535 bytes, terminator included.
constexpr std::size_t kMaxValueLength = 32766;

std::string UnableToWrite(const std::string& shown) { return "Unable to write to " + shown; }

// The system's reason for a failed call; a call that failed without saying
// why gets a word of ours rather than "The operation completed successfully".
std::string ReasonOr(const char* otherwise) {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? std::string(otherwise) : SystemReason(error);
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Which file a name led to, and its state then: a file replaced, rewritten
// or touched since differs in one of these.
struct Facts {
  bool exists = false;
  DWORD attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t written = 0;
  DWORD volume = 0;
  std::uint64_t index = 0;

  bool SameFile(const Facts& other) const {
    return exists == other.exists && size == other.size && written == other.written &&
           volume == other.volume && index == other.index;
  }
};

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

std::optional<Facts> FactsOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  return Facts{true,
               info.dwFileAttributes,
               Join(info.nFileSizeHigh, info.nFileSizeLow),
               Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
               info.dwVolumeSerialNumber,
               Join(info.nFileIndexHigh, info.nFileIndexLow)};
}

// What `path` names now; nullopt when that cannot be told.
std::optional<Facts> FactsAt(const std::wstring& path) {
  const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid()) return FactsOf(file.get());
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Facts{};
  return std::nullopt;
}

// A name as the functions match it, letter case ignored: the system's own
// case table, the one its ordinal comparison without case uses.
std::wstring Fold(std::wstring_view name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), size,
                                   nullptr, 0, nullptr, nullptr, 0);
  std::wstring folded(static_cast<std::size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), size, folded.data(), length,
                nullptr, nullptr, 0);
  return folded;
}

// A cut result is not reported as such: a listing that does not fit comes
// back as size - 2 characters, a value as size - 1. So the buffer grows
// until the count `fill(buffer, size)` gives stays below that, and nothing
// is ever cut.
template <class Fill>
std::wstring ReadWhole(DWORD start, DWORD cut_at_margin, Fill&& fill) {
  std::wstring buffer(start, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = fill(buffer.data(), size);
    if (length < size - cut_at_margin) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ReadGrowing(const wchar_t* section, const wchar_t* key, const std::wstring& path,
                         DWORD start, DWORD cut_at_margin) {
  return ReadWhole(start, cut_at_margin, [&](wchar_t* buffer, DWORD size) {
    return GetPrivateProfileStringW(section, key, L"", buffer, size, path.c_str());
  });
}

// Every entry of a section as the functions hold it: "key=value", or the
// line alone where it has no '='. Values keep their quotation marks.
std::wstring ReadSection(const std::wstring& section, const std::wstring& path) {
  return ReadWhole(kListingStart, 2, [&](wchar_t* buffer, DWORD size) {
    return GetPrivateProfileSectionW(section.c_str(), buffer, size, path.c_str());
  });
}

// The items of a listing, each ended by a NUL. An empty one is skipped: no
// call can name it, and the list format would take it for the list's end.
std::vector<std::wstring_view> Split(std::wstring_view listing) {
  std::vector<std::wstring_view> items;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find(L'\0', start);
    if (end == std::wstring_view::npos) end = listing.size();
    if (end > start) items.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::vector<std::wstring> SplitOwned(std::wstring_view listing) {
  const std::vector<std::wstring_view> views = Split(listing);
  return std::vector<std::wstring>(views.begin(), views.end());
}

std::wstring_view EntryName(std::wstring_view entry) { return entry.substr(0, entry.find(L'=')); }

// The blanks the functions drop around a value they store and read back.
std::wstring_view TrimBlanks(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == 0x1A; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Shown(std::wstring_view name) { return CodePageFromWide(name); }

// One change of a pass, as made: the file's own spelling of every name.
struct Edit {
  std::wstring section, key;
  std::optional<std::wstring> value;  // nullopt: deleted
};

// An entry of the text a pass should leave, and whether the pass wrote it:
// a written entry may read back in the code page's form, in a file whose
// encoding lacks some of its characters.
struct Entry {
  std::wstring text;
  bool written = false;
};

// Whether an entry reads back as the one expected.
bool ReadsBackAs(const std::wstring& actual, const Entry& expected) {
  return actual == expected.text || (expected.written && actual == ThroughCodePage(expected.text));
}

// Compares what a section (or the list of sections) should hold with what
// it holds, in any order. Returns an empty string when they agree, and
// otherwise the first difference, told by `tell`.
template <class Tell>
std::string Difference(std::vector<Entry> expected, std::vector<std::wstring> actual, Tell&& tell) {
  // The functions keep the order and add at the end: mostly one walk does.
  if (expected.size() == actual.size() &&
      std::equal(actual.begin(), actual.end(), expected.begin(), ReadsBackAs))
    return {};
  std::sort(actual.begin(), actual.end());
  std::vector<std::wstring> wanted;
  wanted.reserve(expected.size());
  for (Entry& entry : expected) {
    if (entry.written && !std::binary_search(actual.begin(), actual.end(), entry.text))
      entry.text = ThroughCodePage(entry.text);
    wanted.push_back(std::move(entry.text));
  }
  std::sort(wanted.begin(), wanted.end());
  if (wanted == actual) return {};
  std::vector<std::wstring> missing, surplus;
  std::set_difference(wanted.begin(), wanted.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), wanted.begin(), wanted.end(),
                      std::back_inserter(surplus));
  if (!missing.empty()) {
    const std::wstring_view name = EntryName(missing.front());
    const std::wstring folded = Fold(name);
    const bool otherwise = std::any_of(surplus.begin(), surplus.end(), [&](const std::wstring& s) {
      return Fold(EntryName(s)) == folded;
    });
    return tell(name, otherwise ? "reads back otherwise than written" : "is missing");
  }
  return tell(EntryName(surplus.front()), "was not expected");
}

// A section's entries as a pass should leave them, changed as the
// functions change them: a write replaces the value of the first entry of
// its name, or adds one at the end; a deletion takes the first one away.
class SectionModel {
 public:
  // Only entries that one of `edits` can meet are looked up, and case
  // folding keeps a name's length, so the rest need no folding.
  explicit SectionModel(const std::vector<const Edit*>& edits) {
    for (const Edit* edit : edits) lengths_.insert(TrimBlanks(edit->key).size());
  }

  void Add(std::wstring entry) {
    const std::wstring_view name = EntryName(entry);
    if (lengths_.contains(name.size())) by_name_[Fold(name)].at.push_back(entries_.size());
    entries_.push_back({std::move(entry), false});
    alive_.push_back(true);
  }

  void Apply(const Edit& edit) {
    const std::wstring_view key = TrimBlanks(edit.key);
    Same& same = by_name_[Fold(key)];
    if (!edit.value) {
      if (same.next == same.at.size()) return;
      alive_[same.at[same.next++]] = false;
      return;
    }
    const std::wstring_view value = TrimBlanks(*edit.value);
    if (same.next < same.at.size()) {
      Entry& entry = entries_[same.at[same.next]];
      entry.text = std::wstring(EntryName(entry.text)) + L'=' + std::wstring(value);
      entry.written = true;
      return;
    }
    same.at.push_back(entries_.size());
    entries_.push_back({std::wstring(key) + L'=' + std::wstring(value), true});
    alive_.push_back(true);
  }

  std::vector<Entry> Entries() && {
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (alive_[i]) kept.push_back(std::move(entries_[i]));
    return kept;
  }

 private:
  // The entries of one name, in order; those before `next` are gone.
  struct Same {
    std::vector<std::size_t> at;
    std::size_t next = 0;
  };
  std::unordered_set<std::size_t> lengths_;
  std::vector<Entry> entries_;
  std::vector<bool> alive_;
  std::unordered_map<std::wstring, Same> by_name_;
};

class SystemProfileFile;

// What the store's files share.
struct Shared {
  InterruptCleanup* interrupts = nullptr;
  SaveEffect effect = SaveEffect::kReplace;
  unsigned next_temporary = 0;
  // The functions read the reference afresh at every call, where the Linux
  // build reads it once: a save first makes sure it is still the one read.
  SystemProfileFile* reference = nullptr;

  // The file's own spelling of each name handed out whose code-page form
  // lost characters, by where that form lies: two names that lost the same
  // characters ("????") are still told apart. Such a name lies in a listing
  // that its file keeps for as long as the file lives, and the file takes
  // its names out of here before it goes.
  struct Spelling {
    std::size_t size;
    std::wstring_view wide;
  };
  std::unordered_map<const char*, Spelling> spellings;

  // The last value read, when its code-page form lost characters: a caller
  // writes values it read, so the value passed on keeps its characters.
  std::string last_value;
  std::wstring last_value_wide;

  std::wstring WideName(std::string_view name) const {
    if (!spellings.empty()) {
      const auto found = spellings.find(name.data());
      if (found != spellings.end() && found->second.size == name.size())
        return std::wstring(found->second.wide);
    }
    return WideFromCodePage(name);
  }

  void NoteValue(const std::string& narrow, const std::wstring& wide) {
    if (WideFromCodePage(narrow) == wide) {
      last_value.clear();
      last_value_wide.clear();
      return;
    }
    last_value = narrow;
    last_value_wide = wide;
  }

  // The value read, alone or in the quotation marks that the functions
  // strip on reading, stands for itself; anything else is code-page text.
  std::wstring WideValue(std::string_view value) const {
    if (!last_value_wide.empty()) {
      if (value == last_value) return last_value_wide;
      const std::size_t n = value.size();
      if (n == last_value.size() + 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front() && value.substr(1, n - 2) == last_value) {
        const wchar_t quote = static_cast<wchar_t>(value.front());
        return quote + last_value_wide + quote;
      }
    }
    return WideFromCodePage(value);
  }

  // A new file beside `path` that no search for "*.lng" finds, by its name
  // or by its short name.
  std::string TemporaryName(std::string_view path) {
    char tag[40];
    wsprintfA(tag, "~kelvoran-%08lx-%u.tmp", GetCurrentProcessId(), next_temporary++);
    return std::string(DirectoryPart(path)) + tag;
  }
};

// A temporary file of the store: registered with the interrupt cleanup from
// just before it is created until it is gone or has taken its target's
// place, and removed unless it did.
class Temporary {
 public:
  Temporary(Shared& store, std::string_view target, const std::string& failure)
      : interrupts_(store.interrupts) {
    for (int attempt = 0;; ++attempt) {
      name_ = store.TemporaryName(target);
      system_ = SystemPath(name_);
      if (interrupts_ != nullptr) interrupts_->Remember(name_.c_str());
      file_ = std::make_unique<Handle>(CreateFileW(system_.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_->valid()) return;
      const DWORD error = GetLastError();
      if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
        throw Failure(failure, SystemReason(error));
    }
  }
  ~Temporary() {
    if (name_.empty()) return;
    file_->Close();
    DeleteFileW(system_.c_str());
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::string& name() const { return name_; }
  const std::wstring& system_path() const { return system_; }
  Handle& file() { return *file_; }

  // Writes `bytes` at the end; false with the system's reason kept.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(file_->get(), bytes.data(), chunk, &written, nullptr)) return false;
      if (written == 0) {
        SetLastError(ERROR_DISK_FULL);
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

  // Puts the file in `target`'s place; the reason is the system's.
  bool Replace(const std::wstring& target) {
    file_->Close();
    if (!MoveFileExW(system_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return false;
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    name_.clear();
    return true;
  }

 private:
  InterruptCleanup* interrupts_;
  std::string name_;  // stays in place while registered
  std::wstring system_;
  std::unique_ptr<Handle> file_;
};

// The names of one listing that lost characters in the code page, kept
// with their wide forms for as long as the file lives.
struct KeptListing {
  std::string narrow;
  std::wstring wide;
};

class SystemProfileFile final : public ProfileFile {
 public:
  SystemProfileFile(Shared& store, std::string path, FileRole role)
      : store_(store), path_(std::move(path)), shown_(CodePageFromUtf8(path_)), role_(role) {
    if (role_ == FileRole::kReference) store_.reference = this;
  }
  ~SystemProfileFile() override {
    if (store_.reference == this) store_.reference = nullptr;
    for (const char* name : registered_) store_.spellings.erase(name);
    if (copy_) ForgetCached(copy_profile_);
  }

  // Throws when the reference is no longer the file its first read found.
  void CheckStillAsRead() const {
    if (!inspected_) return;
    const std::optional<Facts> now = FactsAt(system_path_);
    if (!now || !now->SameFile(facts_))
      throw Failure("Unable to read " + shown_, kChangedDuringRun);
  }

  const std::string& path() const override { return path_; }

  NameList ListSections() override {
    if (!Readable()) return {};
    return Names(ReadGrowing(nullptr, nullptr, ReadPath(), kListingStart, 2));
  }
  // Every name and value here is in the code page, as the 8-bit functions
  // give them (Text::form is always 8-bit).
  NameList ListKeys(Text section) override {
    if (!Readable()) return {};
    const std::wstring wide_section = store_.WideName(section.bytes);
    return Names(ReadGrowing(wide_section.c_str(), nullptr, ReadPath(), kListingStart, 2));
  }
  std::string ReadValue(Text section, Text key) override {
    if (!Readable()) return {};
    const std::wstring wide_section = store_.WideName(section.bytes),
                       wide_key = store_.WideName(key.bytes);
    const std::wstring wide =
        ReadGrowing(wide_section.c_str(), wide_key.c_str(), ReadPath(), kValueStart, 1);
    std::string value = CodePageFromWide(wide);
    store_.NoteValue(value, wide);
    return value;
  }

  void WriteValue(Text section, Text key, Text value) override {
    Inspected();
    if (!unwritable_.empty()) throw Failure(UnableToWrite(shown_), unwritable_);
    Edit edit{store_.WideName(section.bytes), store_.WideName(key.bytes),
              store_.WideValue(value.bytes)};
    if (edit.value->size() > kMaxValueLength)
      throw Failure(UnableToWrite(shown_),
                    "the value of " + std::string(key.bytes) + " in [" +
                        std::string(section.bytes) + "] is " + std::to_string(edit.value->size()) +
                        " characters long; the profile functions write at most " +
                        std::to_string(kMaxValueLength));
    Change(std::move(edit));
  }
  void DeleteKey(Text section, Text key) override {
    // What reads as empty holds nothing to delete.
    if (!Readable()) return;
    if (!unwritable_.empty()) throw Failure(UnableToWrite(shown_), unwritable_);
    Change(Edit{store_.WideName(section.bytes), store_.WideName(key.bytes), std::nullopt});
  }

  // Puts the copy in the file's place, once it reads back as the pass left
  // it; a file without changes has no copy and stays as it is.
  void Commit() {
    if (!copy_) return;
    if (store_.reference != nullptr) store_.reference->CheckStillAsRead();
    CheckUnchanged();
    // The functions keep recent files parsed; what is checked must be what
    // the disk holds.
    ForgetCached(copy_profile_);
    Verify();
    ForgetCached(copy_profile_);
    if (store_.effect == SaveEffect::kRehearse) {
      // Checked as a save checks; the copy goes instead of the file.
      copy_.reset();
      edits_.clear();
      return;
    }
    if (facts_.exists) ForgetCached(profile_path_);
    {
      const Handle file(CreateFileW(copy_->system_path().c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.valid() || !FlushFileBuffers(file.get()))
        throw Failure(UnableToWrite(shown_), LastSystemReason());
    }
    // Nothing checks and replaces in one step; this is as late as a check
    // can come, and it finds an editor's save made during the run.
    CheckUnchanged();
    // The functions' rewrite made the copy a plain file; it takes the
    // file's own attributes with its place.
    constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = facts_.attributes & kKept;
    if (attributes != 0 && !SetFileAttributesW(copy_->system_path().c_str(), attributes))
      throw Failure(UnableToWrite(shown_), LastSystemReason());
    if (!copy_->Replace(system_path_)) throw Failure(UnableToWrite(shown_), LastSystemReason());
    copy_.reset();
    edits_.clear();
  }

 private:
  // Reads the file once, before the functions see it: they take any bytes
  // for text, and a file they cannot hold for an empty one.
  void Inspected() {
    if (!inspected_) Inspect();
    // What the reference holds decides what every language file loses: a
    // reference read only in part is not trusted.
    if (distrusted_) throw Failure("Unable to read " + shown_, unwritable_);
  }

  void Inspect() {
    inspected_ = true;
    system_path_ = SystemPath(path_);
    Handle file(CreateFileW(system_path_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
      const DWORD error = GetLastError();
      // Nothing there: reads as empty, and may be created.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
      // A directory, or a file that cannot be read: reads as empty, never written.
      unwritable_ = SystemReason(error);
      if (const std::optional<Facts> facts = FactsAt(system_path_)) facts_ = *facts;
      return;
    }
    const std::optional<Facts> facts = FactsOf(file.get());
    if (!facts) {
      unwritable_ = LastSystemReason();
      return;
    }
    facts_ = *facts;
    if (facts_.size >= kMaxFileSize) {
      unwritable_ = "the file is too large for the profile functions (" +
                    std::to_string(facts_.size) + " bytes; they take less than " +
                    std::to_string(kMaxFileSize) + ")";
      distrusted_ = role_ == FileRole::kReference;
      return;
    }
    std::string bytes(static_cast<std::size_t>(facts_.size), '\0');
    for (std::size_t at = 0; at < bytes.size();) {
      DWORD got = 0;
      if (!ReadFile(file.get(), bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &got,
                    nullptr)) {
        unwritable_ = LastSystemReason();
        return;
      }
      if (got == 0) {
        // Shorter than it was a moment ago: someone is writing it.
        unwritable_ = kChangedDuringRun;
        distrusted_ = role_ == FileRole::kReference;
        return;
      }
      at += got;
    }
    file.Close();
    profile_path_ = ProfilePath(path_);
    if (profile_path_.empty()) {
      unwritable_ = "the path is too long for the profile functions";
      distrusted_ = role_ == FileRole::kReference;
      return;
    }
    readable_ = true;
    const bool unmarked_utf16 = LooksLikeUtf16WithoutMark(bytes);
    const DecodedText decoded = DecodeText(std::move(bytes));
    if (!decoded.complete) unwritable_ = "the text is not valid UTF-16";
    if (unmarked_utf16 && decoded.encoding == TextEncoding::kEightBit)
      unwritable_ = "UTF-16 text without a byte-order mark";
    distrusted_ = role_ == FileRole::kReference && !unwritable_.empty();
  }

  // Whether the functions are asked at all; a file they are not asked
  // about reads as empty.
  bool Readable() {
    Inspected();
    return readable_ || copy_;
  }

  const std::wstring& ReadPath() const { return copy_ ? copy_profile_ : profile_path_; }

  void Change(Edit edit) {
    if (!copy_) MakeCopy();
    const wchar_t* value = edit.value ? edit.value->c_str() : nullptr;
    if (!WritePrivateProfileStringW(edit.section.c_str(), edit.key.c_str(), value,
                                    copy_profile_.c_str()))
      throw Failure(UnableToWrite(shown_), ReasonOr("the profile functions refused the change"));
    edits_.push_back(std::move(edit));
  }

  // The copy that the pass changes, of the very text the pass has read.
  void MakeCopy() {
    // A file the user made read-only stays as it is, whoever runs the tool.
    if (facts_.exists && (facts_.attributes & FILE_ATTRIBUTE_READONLY))
      throw Failure(UnableToWrite(shown_), SystemReason(ERROR_ACCESS_DENIED));
    const std::string failure = UnableToWrite(shown_);
    auto copy = std::make_unique<Temporary>(store_, path_, failure);
    if (facts_.exists) {
      // Writers are kept out while the bytes are taken.
      const Handle source(CreateFileW(system_path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      if (!source.valid()) throw Failure(failure, LastSystemReason());
      const std::optional<Facts> now = FactsOf(source.get());
      if (!now || !now->SameFile(facts_)) throw Failure(failure, kChangedDuringRun);
      std::string chunk(1 << 20, '\0');
      for (;;) {
        DWORD got = 0;
        if (!ReadFile(source.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
          throw Failure(failure, LastSystemReason());
        if (got == 0) break;
        if (!copy->Write(std::string_view(chunk).substr(0, got)))
          throw Failure(failure, LastSystemReason());
      }
    } else {
      CheckUnchanged();
    }
    if (!copy->file().Close()) throw Failure(failure, LastSystemReason());
    copy_profile_ = ProfilePath(copy->name());
    if (copy_profile_.empty())
      throw Failure(failure, "the path is too long for the profile functions");
    copy_ = std::move(copy);
  }

  void CheckUnchanged() const {
    const std::optional<Facts> now = FactsAt(system_path_);
    if (!now) throw Failure(UnableToWrite(shown_), LastSystemReason());
    if (!now->SameFile(facts_)) throw Failure(UnableToWrite(shown_), kChangedDuringRun);
    if (now->attributes & FILE_ATTRIBUTE_READONLY)
      throw Failure(UnableToWrite(shown_), SystemReason(ERROR_ACCESS_DENIED));
  }

  // Drops the functions' parsed copy of `path`; writes nothing, as every
  // change of ours went to the disk at once.
  static void ForgetCached(const std::wstring& path) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
  }

  // Lists the copy through the functions and compares it with the file,
  // as they read it, changed as the pass changed it: the same sections,
  // every entry of each, and each written entry as written. A full disk,
  // a cut value or a file too large shows here as a difference.
  void Verify() {
    std::vector<std::wstring> before;
    if (readable_)
      before = SplitOwned(ReadGrowing(nullptr, nullptr, profile_path_, kListingStart, 2));
    std::unordered_set<std::wstring> held;
    for (const std::wstring& name : before) held.insert(Fold(name));

    // The changes of each section the pass touched, in order.
    std::vector<std::pair<std::wstring, std::vector<const Edit*>>> touched;
    std::unordered_map<std::wstring, std::size_t> touched_at;
    for (const Edit& edit : edits_) {
      const auto [at, fresh] = touched_at.emplace(Fold(edit.section), touched.size());
      if (fresh) touched.emplace_back(edit.section, std::vector<const Edit*>());
      touched[at->second].second.push_back(&edit);
    }

    std::vector<Entry> sections;
    for (const std::wstring& name : before) sections.push_back({name, false});
    for (const auto& [name, edits] : touched) {
      // A deletion alone never makes a section.
      const bool writes = std::any_of(edits.begin(), edits.end(),
                                      [](const Edit* e) { return e->value.has_value(); });
      if (writes && !held.contains(Fold(name))) sections.push_back({name, true});
    }
    std::vector<Entry> distinct;
    std::unordered_set<std::wstring> seen;
    for (const Entry& section : sections)
      if (seen.insert(Fold(section.text)).second) distinct.push_back(section);

    std::string difference = Difference(
        sections, SplitOwned(ReadGrowing(nullptr, nullptr, copy_profile_, kListingStart, 2)),
        [](std::wstring_view name, const char* what) {
          return "section [" + Shown(name) + "] " + what;
        });
    if (!difference.empty()) throw Failure(UnableToWrite(shown_), difference);

    for (const Entry& section : distinct) {
      const std::wstring folded = Fold(section.text);
      const auto group = touched_at.find(folded);
      static const std::vector<const Edit*> kNone;
      const std::vector<const Edit*>& edits =
          group != touched_at.end() ? touched[group->second].second : kNone;
      SectionModel model(edits);
      if (held.contains(folded)) {
        const std::wstring listing = ReadSection(section.text, profile_path_);
        for (const std::wstring_view entry : Split(listing)) model.Add(std::wstring(entry));
      }
      for (const Edit* edit : edits) model.Apply(*edit);
      difference = Difference(
          std::move(model).Entries(), SplitOwned(ReadSection(section.text, copy_profile_)),
          [&](std::wstring_view name, const char* what) {
            return "key " + Shown(name) + " of [" + Shown(section.text) + "] " + what;
          });
      if (!difference.empty()) throw Failure(UnableToWrite(shown_), difference);
    }
  }

  // A listing's names in the code page. Where a name loses characters, the
  // listing stays with the file, and the store learns its spelling.
  NameList Names(const std::wstring& listing) {
    // Mostly the code page holds every name: one conversion of the whole
    // listing then serves, as a NUL stays a NUL in every code page.
    std::string whole = CodePageFromWide(listing);
    if (WideFromCodePage(whole) == listing) {
      NameList names;
      const std::string_view kept = names.Keep(std::move(whole));
      std::size_t start = 0;
      while (start < kept.size()) {
        std::size_t end = kept.find('\0', start);
        if (end == std::string_view::npos) end = kept.size();
        if (end > start) names.Append(kept.substr(start, end - start));
        start = end + 1;
      }
      return names;
    }
    const std::vector<std::wstring_view> wide = Split(listing);
    std::vector<std::string> narrow;
    narrow.reserve(wide.size());
    bool lossy = false;
    std::size_t bytes = 0;
    for (const std::wstring_view name : wide) {
      narrow.push_back(CodePageFromWide(name));
      lossy = lossy || WideFromCodePage(narrow.back()) != name;
      bytes += narrow.back().size();
    }
    std::string text;
    text.reserve(bytes);
    for (const std::string& name : narrow) text += name;
    NameList names;
    names.Reserve(narrow.size());
    std::string_view kept;
    KeptListing* keeper = nullptr;
    if (lossy) {
      kept_.push_back(std::make_unique<KeptListing>(KeptListing{std::move(text), listing}));
      keeper = kept_.back().get();
      kept = keeper->narrow;
    } else {
      kept = names.Keep(std::move(text));
    }
    for (std::size_t i = 0; i < narrow.size(); ++i) {
      const std::string_view name = kept.substr(0, narrow[i].size());
      kept.remove_prefix(narrow[i].size());
      names.Append(name);
      if (keeper != nullptr && !name.empty() && WideFromCodePage(name) != wide[i]) {
        const std::wstring_view spelling(keeper->wide.data() + (wide[i].data() - listing.data()),
                                         wide[i].size());
        store_.spellings[name.data()] = {name.size(), spelling};
        registered_.push_back(name.data());
      }
    }
    return names;
  }

  Shared& store_;
  std::string path_;   // UTF-8
  std::string shown_;  // in the code page, for messages
  FileRole role_;

  bool inspected_ = false;
  bool readable_ = false;
  bool distrusted_ = false;
  Facts facts_;
  // Empty when the file may be changed; otherwise why it may not.
  std::string unwritable_;
  std::wstring system_path_;   // for the file functions
  std::wstring profile_path_;  // for the profile functions

  std::unique_ptr<Temporary> copy_;  // from the pass's first change on
  std::wstring copy_profile_;
  std::vector<Edit> edits_;

  std::vector<std::unique_ptr<KeptListing>> kept_;
  std::vector<const char*> registered_;
};

}  // namespace

struct DiskStore::Impl {
  Shared shared;
  // The change log's new file, made before the run touches any other file.
  std::string log_name;
  std::unique_ptr<Temporary> log;
};

DiskStore::DiskStore(InterruptCleanup* interrupts, SaveEffect effect)
    : impl_(std::make_unique<Impl>()) {
  impl_->shared.interrupts = interrupts;
  impl_->shared.effect = effect;
}
DiskStore::~DiskStore() = default;

std::vector<std::string> DiskStore::ListEntries(const std::string& directory,
                                                std::string_view extension) {
  return ListEntriesWithExtension(directory, extension);
}

std::unique_ptr<ProfileFile> DiskStore::Open(const std::string& path, FileRole role) {
  return std::make_unique<SystemProfileFile>(impl_->shared, path, role);
}

// A save ends before it returns: its failure is thrown under its own name.
void DiskStore::Save(ProfileFile& file) { dynamic_cast<SystemProfileFile&>(file).Commit(); }

void DiskStore::PrepareChangeLog(const std::string& name) {
  const std::string create_failure = "Cannot create file " + CodePageFromUtf8(name);
  const DWORD attributes = GetFileAttributesW(SystemPath(name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A log the user made read-only is not replaced by a writable one, and
    // nothing takes a folder's place.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      throw Failure(create_failure, SystemReason(ERROR_DIRECTORY));
    if (attributes & FILE_ATTRIBUTE_READONLY)
      throw Failure(create_failure, SystemReason(ERROR_ACCESS_DENIED));
  }
  impl_->log = std::make_unique<Temporary>(impl_->shared, name, create_failure);
  impl_->log_name = name;
}

void DiskStore::SaveChangeLog(const std::string& name,
                              const std::vector<std::string_view>& pieces) {
  if (!impl_->log || impl_->log_name != name) PrepareChangeLog(name);
  const std::unique_ptr<Temporary> log = std::move(impl_->log);
  for (const std::string_view piece : pieces)
    if (!log->Write(piece)) throw Failure("Stream write error", LastSystemReason());
  if (impl_->shared.effect == SaveEffect::kRehearse) return;
  if (!FlushFileBuffers(log->file().get()) || !log->file().Close())
    throw Failure("Stream write error", LastSystemReason());
  if (!log->Replace(SystemPath(name)))
    throw Failure("Cannot create file " + CodePageFromUtf8(name), LastSystemReason());
}

void DiskStore::Finish() {}

std::optional<FailureText> DiskStore::Abandon() noexcept { return std::nullopt; }

}  // namespace kelvoran
