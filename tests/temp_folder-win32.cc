/*
 * Sets up and removes real files through the Win32 calls. Paths come in as UTF-8 and are widened
 * just before each system call, while names found on disk are turned back to UTF-8 before they are
 * returned. A TempFolder creates its directory when constructed and empties and removes it when
 * destroyed, so handles opened inside it must be closed by then. Setup steps that fail throw, but
 * removal reports nothing, since it runs in a destructor.
 */
#include "tests/temp_folder-win32.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace kelvoran {

// The tests' own conversions, so that what they set up does not lean on the
// code under test.
std::wstring Wide(std::string_view utf8) {
  const int size = static_cast<int>(utf8.size());
  // UTF-16 never needs more units than UTF-8 has bytes: three bytes become one unit, four become
  // two. The call returns the units written, or 0 for empty input, and the resize trims to that.
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size)));
  return wide;
}

void KeepingTheTime(const std::string& path, const std::function<void()>& change) {
  WIN32_FILE_ATTRIBUTE_DATA before;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &before))
    throw std::runtime_error("cannot look at " + path);
  change();
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The null arguments leave the creation and access times alone.
  const bool put_back = handle != INVALID_HANDLE_VALUE &&
                        SetFileTime(handle, nullptr, nullptr, &before.ftLastWriteTime);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!put_back) throw std::runtime_error("cannot put back the time of " + path);
}

namespace {

std::string Utf8(std::wstring_view wide) {
  const int size = static_cast<int>(wide.size());
  // One UTF-16 unit takes at most three bytes, and a surrogate pair takes four for its two units.
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                          nullptr, nullptr)));
  return utf8;
}

bool IsDotEntry(std::wstring_view name) { return name == L"." || name == L".."; }

// Read-only entries included, as tests make some.
void RemoveTree(const std::wstring& folder) {
  // `folder` must end in a backslash, as the pattern and the entry names are appended directly.
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (IsDotEntry(entry.cFileName)) continue;
      const std::wstring path = folder + entry.cFileName;
      // DeleteFileW refuses a read-only file. The test below still uses the attributes the search
      // returned.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path + L"\\");
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &entry));
    // An open search handle would keep the folder from being removed.
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  for (unsigned n = 0; n < 1000; ++n) {
    const std::wstring folder = std::wstring(temp, length) + L"kelvoran-test-" +
                                std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n);
    // Creation fails if the name exists, so success means the folder is new; if number 0 is taken,
    // 1 is tried next.
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      path_ = Utf8(folder) + "\\";
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() { RemoveTree(Wide(path_)); }

void PutFile(const std::string& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  DWORD written = 0;
  const bool whole =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  if (!whole) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> FileBytes(const std::string& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  // A 70,000-byte file arrives as 65,536 and 4,464 bytes, then a read of 0 ends the loop. An empty
  // file gives an empty string, not nullopt.
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

void MakeFolder(const std::string& path) {
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr))
    throw std::runtime_error("cannot create " + path);
}

std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((Wide(folder) + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!IsDotEntry(entry.cFileName)) names.push_back(Utf8(entry.cFileName));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // The system's order depends on the file system; this one is by bytes, so "B" precedes "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelvoran
