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

// The folded text of `name`, as UTF-8.
std::string FoldedText(std::string_view name, TextForm form);

// The text of `name` as valid UTF-8, unfolded.
std::string TextOf(std::string_view name, TextForm form);

// Writes the code points that `code_point` folds to (one to three) into
// `out`; returns how many.
int FoldCodePoint(std::uint32_t code_point, std::uint32_t out[3]);

}  // namespace kelvoran
