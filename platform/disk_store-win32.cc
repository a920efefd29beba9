// The store over the system's own private-profile functions, which read
// the file afresh and write it through at every call: a handle keeps
// nothing, and a save has nothing left to do.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory_search.h"
#include "platform/disk_store.h"
#include "platform/failure.h"
#include "platform/system_reason-win32.h"

namespace kelvoran {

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

class SystemProfileFile final : public ProfileFile {
 public:
  explicit SystemProfileFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  NameList ListSections() override {
    return SplitNames(ReadGrowing(nullptr, nullptr, path_, kListingStart, 2));
  }
  // The system's functions read and take every name and value in the
  // 8-bit code page.
  NameList ListKeys(Text section) override {
    return SplitNames(
        ReadGrowing(std::string(section.bytes).c_str(), nullptr, path_, kListingStart, 2));
  }
  std::string ReadValue(Text section, Text key) override {
    return ReadGrowing(std::string(section.bytes).c_str(), std::string(key.bytes).c_str(), path_,
                       kValueStart, 1);
  }
  void WriteValue(Text section, Text key, Text value) override {
    if (!WritePrivateProfileStringA(std::string(section.bytes).c_str(),
                                    std::string(key.bytes).c_str(),
                                    std::string(value.bytes).c_str(), path_.c_str()))
      throw Failure("Unable to write to " + path_, LastSystemReason());
  }
  void DeleteKey(Text section, Text key) override {
    // A deletion that does not happen is not an error.
    WritePrivateProfileStringA(std::string(section.bytes).c_str(), std::string(key.bytes).c_str(),
                               nullptr, path_.c_str());
  }

 private:
  std::string path_;
};

// Beside the target, so that the move is a rename on one volume. The name
// ends in ".tmp", never in ".lng", so that a directory search running at the
// same time never takes it for a language file; the process id keeps two
// runs apart.
std::string TemporaryNameFor(const std::string& path) {
  return path + ".~" + std::to_string(GetCurrentProcessId()) + ".tmp";
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A new file beside `path`, flushed, then moved over it.
void ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                         const std::string& create_failure, const std::string& write_failure) {
  const std::string temporary = TemporaryNameFor(path);
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw Failure(create_failure, LastSystemReason());

  // Each reason is taken before the clean-up calls can overwrite it.
  bool written = true;
  for (const std::string_view piece : pieces) written = written && WriteAll(file, piece);
  if (!written || !FlushFileBuffers(file)) {
    const std::string reason = LastSystemReason();
    CloseHandle(file);
    DeleteFileA(temporary.c_str());
    throw Failure(write_failure, reason);
  }
  if (!CloseHandle(file)) {
    const std::string reason = LastSystemReason();
    DeleteFileA(temporary.c_str());
    throw Failure(write_failure, reason);
  }
  if (!MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string reason = LastSystemReason();
    DeleteFileA(temporary.c_str());
    throw Failure(create_failure, reason);
  }
}

}  // namespace

struct DiskStore::Impl {};

DiskStore::DiskStore(InterruptCleanup*) {}
DiskStore::~DiskStore() = default;

std::vector<std::string> DiskStore::ListEntries(const std::string& directory,
                                                std::string_view extension) {
  return ListEntriesWithExtension(directory, extension);
}

std::unique_ptr<ProfileFile> DiskStore::Open(const std::string& path, FileRole) {
  return std::make_unique<SystemProfileFile>(path);
}

// Every write went through at once.
void DiskStore::Save(ProfileFile&) {}

void DiskStore::SaveChangeLog(const std::string& name,
                              const std::vector<std::string_view>& pieces) {
  ReplaceFileContents(name, pieces, "Cannot create file " + name, "Stream write error");
}

void DiskStore::Finish() {}

std::optional<FailureText> DiskStore::Abandon() noexcept { return std::nullopt; }

}  // namespace kelvoran
