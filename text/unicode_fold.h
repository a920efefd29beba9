// Letter case ignored where a file with a byte-order mark takes part: a
// name's text (what its bytes say in its file's encoding) folded by
// Unicode's full case folding (É is é, Ÿ is ÿ, ß is ss, Ж is ж). Two names
// are the same name when their folded texts are equal byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "seam/text_form.h"

namespace kelvoran {

// The folded text of `name`, as UTF-8; of a name from an 8-bit file, that
// of its Windows-1252 reading.
std::string FoldedText(std::string_view name, TextForm form);

// The folded text of the second reading of a name from an 8-bit file: its
// bytes as UTF-8, where they are valid UTF-8 beyond ASCII and fold to
// another text than the Windows-1252 reading; empty where there is none.
std::string FoldedSecondReading(std::string_view eight_bit);

// The text of `name` as valid UTF-8, unfolded; of a name from an 8-bit file,
// its Windows-1252 reading, as Windows converts it.
std::string TextOf(std::string_view name, TextForm form);

// Writes the code points that `code_point` folds to (one to three) into
// `out`; returns how many.
int FoldCodePoint(std::uint32_t code_point, std::uint32_t out[3]);

}  // namespace kelvoran
