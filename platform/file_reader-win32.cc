/*
 * Reads a whole file into memory, and later tells whether a file still holds given bytes. The
 * first read opens the file, takes its facts through the open handle, checks the size limit
 * against them and only then reads as many bytes as they tell. Comparing reads again and answers
 * with a reason, or nothing when the bytes are equal.
 */
#include "platform/file_reader-win32.h"

#include <windows.h>

#include "platform/system_reason-win32.h"
#include "seam/file_rules.h"

namespace kelvoran {

namespace {

FileHandle OpenToRead(const std::wstring& system_path) {
  return FileHandle(CreateFileW(system_path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

}  // namespace

WholeFile ReadWholeFile(const std::wstring& system_path, std::uint64_t size_limit) {
  WholeFile whole;
  FileHandle file = OpenToRead(system_path);
  if (!file.valid()) {
    // Taken before FactsAt, whose own system calls may replace the last error.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      whole.absent = true;
      return whole;
    }
    // A folder fails to open with these flags, so its attributes are asked by path. Where they
    // cannot be told they stay 0, and the open's own error is the reason.
    if (const std::optional<FileFacts> facts = FactsAt(system_path)) whole.facts = *facts;
    whole.unreadable = (whole.facts.attributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? std::string(kNotRegularFile)
                           : SystemReason(error);
    return whole;
  }
  const std::optional<FileFacts> facts = FactsOf(file.get());
  if (!facts) {
    whole.unreadable = LastSystemReason();
    return whole;
  }
  whole.facts = *facts;
  if (whole.facts.identity.size >= size_limit) {
    whole.unreadable = "the file is too large for the profile functions (" +
                       std::to_string(whole.facts.identity.size) + " bytes; they take less than " +
                       std::to_string(size_limit) + ")";
    return whole;
  }
  std::string bytes(static_cast<std::size_t>(whole.facts.identity.size), '\0');
  // A read may bring less than asked, so each goes on at `at`. An empty file skips the loop and
  // counts as read.
  for (std::size_t at = 0; at < bytes.size();) {
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &got,
                  nullptr)) {
      whole.unreadable = LastSystemReason();
      return whole;
    }
    if (got == 0) {
      // Shorter than it was a moment ago: someone is writing it.
      whole.unreadable = kChangedDuringRun;
      return whole;
    }
    at += got;
  }
  whole.bytes = std::move(bytes);
  // Handed over only on success; every earlier return closes the handle.
  whole.file = std::move(file);
  return whole;
}

std::optional<std::string> DifferenceFromBytes(const std::wstring& system_path,
                                               std::string_view bytes) {
  const FileHandle file = OpenToRead(system_path);
  if (!file.valid()) return kChangedDuringRun;
  return DifferenceFromBytes(file.get(), bytes);
}

std::optional<std::string> DifferenceFromBytes(void* file, std::string_view bytes) {
  // One byte more than expected tells a longer file.
  std::string now(bytes.size() + 1, '\0');
  // Nothing seeks here: the handle must stand at the file's start. With 5 bytes expected, a file
  // of 7 stops at 6 and one of 3 at 3; both differ.
  std::size_t have = 0;
  for (DWORD got = 1; got != 0 && have < now.size(); have += got)
    if (!ReadFile(file, now.data() + have, static_cast<DWORD>(now.size() - have), &got, nullptr))
      return LastSystemReason();
  if (std::string_view(now).substr(0, have) != bytes) return kChangedDuringRun;
  return std::nullopt;
}

}  // namespace kelvoran
