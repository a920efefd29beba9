// The check of a language file's copy before it takes the file's place:
// the functions report neither a full disk nor a file too large for them,
// so the copy is read back through them and compared with the file, as
// they read it, changed as the pass changed it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvoran {

// One change of a pass, as made: the file's own spelling of every name.
struct Edit {
  std::wstring section, key;
  std::optional<std::wstring> value;  // nullopt: deleted
};

// Compares the copy at `copy` with the file at `original` (empty: a file
// that reads as empty) changed by `edits`: the same sections, every entry
// of each, and each written entry as written. Both are profile paths whose
// cached parse is gone. Returns the first difference, or an empty string.
std::string CopyDifference(const std::wstring& original, const std::wstring& copy,
                           const std::vector<Edit>& edits);

}  // namespace kelvoran
