// The check of a copy reads both texts itself, as the functions read a
// file. For each text, odd lines among them, the functions' own rewrite of
// it must pass, and every cut of that rewrite that loses more than blanks
// must fail, as a full disk would make one.
#include "platform/copy_check-win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/temp_folder-win32.h"

namespace kelvoran {
namespace {

// Little-endian UTF-16 behind its mark: wchar_t is one 16-bit unit on Windows, written low byte
// first, so U+041A becomes 1A 04.
std::string Utf16(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// An empty string from CopyDifference means that the copy is the old text with just these edits
// made; other text means that it was refused.
TEST(CopyCheckWin32Test, TheFunctionsRewritePassesAndEveryCutOfItFails) {
  const struct {
    const char* title;
    std::string before;
    // Applied in this order; an edit without a value deletes its key, since the system's function
    // takes a null value as a deletion.
    std::vector<Edit> edits;
  } cases[] = {
      {"a small file",
       "[S]\r\nkeep=1\r\nold=2\r\n[T]\r\nt=3\r\n",
       {{L"S", L"new", L"4"}, {L"S", L"old", std::nullopt}, {L"U", L"u", L"5"}}},
      {"odd lines",
       "pre=1\r\n; before any section\r\n[A\r\nx=1\r\n[S] junk\r\n  sp  =  v  \r\n"
       "; a comment\r\nno equals sign\r\n=no name\r\n[T]]\r\ny=2\r\n[ U ]\r\nz=\r\n"
       "[S]\r\nagain=1\r\n",
       {{L"S", L"sp", L"w"}, {L"T]", L"y", std::nullopt}, {L"U", L"added", L"a"}}},
      {"a UTF-8 file with its mark",
       "\xEF\xBB\xBF[S]\r\nCaf\xC3\xA9=ouvert\r\n; \xCE\xA9mega\r\n",
       {{L"S", L"\u0391", L"\u03A9"}, {L"\u0393", L"k", L"1"}}},
      {"a UTF-16 file",
       Utf16(L"[S]\r\n\u041A\u043B\u044E\u0447=1\r\n; \u03A9\r\n[T]\r\nt=2\r\n"),
       {{L"S", L"\u041A\u043B\u044E\u0447", std::nullopt}, {L"T", L"t", L"\u03A9"}}},
      {"an 8-bit file, a value outside its code page written",
       "[S]\r\nk=caf\xE9\r\n",
       {{L"S", L"k", L"\u03A9mega"}, {L"S", L"n", L"\u00E9"}}},
      {"comments at the end",
       "[S]\r\nk=1\r\n; note one\r\n; note two\r\n",
       {{L"S", L"k", std::nullopt}}},
      {"a file that did not exist", "", {{L"S", L"k", L"1"}}},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    const std::string path = folder.path() + "copy.lng";
    // Widens byte by byte, which is right only while the temporary folder's path is plain ASCII.
    const std::wstring wide(path.begin(), path.end());
    // An empty text stands for no file at all, so the first write has to create it.
    if (!c.before.empty()) PutFile(path, c.before);
    for (const Edit& edit : c.edits)
      ASSERT_TRUE(WritePrivateProfileStringW(edit.section.c_str(), edit.key.c_str(),
                                             edit.value ? edit.value->c_str() : nullptr,
                                             wide.c_str()))
          << c.title;
    // All nulls ask the system to flush its cached profile, so that the bytes read next hold every
    // edit. The call returns zero even when it works, so its result is not checked.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, wide.c_str());
    const std::optional<std::string> after = FileBytes(path);
    ASSERT_TRUE(after) << c.title;
    EXPECT_EQ(CopyDifference(c.before, *after, c.edits), "") << c.title;
    // Starts at 0, the copy that lost everything, and stops short of the full size, which has just
    // passed.
    for (std::size_t size = 0; size < after->size(); ++size) {
      // Once only blanks would be lost, the same holds for every longer cut, so the loop ends. For
      // "[S]\r\nk=1\r\n", 10 bytes, cuts after 0 to 7 bytes are tried and 8 stops it. In UTF-16
      // the zero bytes are no blanks here, so even a cut that loses only the last byte must be
      // refused.
      if (after->find_first_not_of(" \t\r\n", size) == std::string::npos) break;
      EXPECT_NE(CopyDifference(c.before, after->substr(0, size), c.edits), "")
          << c.title << ", cut after " << size << " of " << after->size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace kelvoran
