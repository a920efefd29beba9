// The check of a language file's copy before it takes the file's place:
// the functions report neither a full disk nor a file too large for them,
// so the copy is read back through them and compared with the file, as
// they read it, changed as the pass changed it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// One change of a pass, as made: the file's own spelling of every name.
struct Edit {
  std::wstring section, key;
  std::optional<std::wstring> value;  // nullopt: deleted
};

// What the listings never show of a file's text (decoded): its comments and
// every line before its first section, each without its surrounding
// blanks, and how many of its lines are blank.
struct UnlistedLines {
  std::vector<std::string> lines;
  std::size_t blank = 0;
};
UnlistedLines UnlistedLinesOf(std::string_view text);

// Compares the copy at `copy` with the file at `original` (empty: a file
// that reads as empty) changed by `edits`: the same sections, every entry
// of each, and each written entry as written. Both are profile paths whose
// cached parse is gone. Then the copy's every line: it must end with a line
// end and hold the lines `unlisted` of the file, as a cut anywhere would
// lose some. Returns the first difference, or an empty string.
std::string CopyDifference(const std::wstring& original, const std::wstring& copy,
                           const std::vector<Edit>& edits, const UnlistedLines& unlisted);

}  // namespace kelvoran
