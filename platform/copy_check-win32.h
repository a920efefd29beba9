// The check of a language file's copy before it takes the file's place:
// the functions report neither a full disk nor a file too large for them,
// so the copy's bytes are read back once and compared, line by line, with
// the file's bytes as first read, changed as the pass changed them.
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

// Compares the copy's bytes `copy` with the file's `original` (empty for a
// file that reads as empty) changed by `edits`, both read alike, as the
// functions read a file: the same sections in the same order, every entry
// of each as they list it ("name=value", or the line alone), each written
// entry as written; and the lines they never list (comments, and every
// line before the first section) one for one, so that a cut anywhere is
// found. The copy must end with a line end. Returns the first difference,
// or an empty string.
std::string CopyDifference(std::string_view original, std::string_view copy,
                           const std::vector<Edit>& edits);

}  // namespace kelvoran
