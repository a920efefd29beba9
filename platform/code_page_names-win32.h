// Names and values between a file's wide text, as the profile functions
// give it, and the forms in which they cross the seam (text_form.h): those
// of a file with a mark as UTF-8, those of an 8-bit file in the code page,
// the file's own bytes. Both conversions are exact, so that no two names
// of a file become one on the way.
#pragma once

#include <string>
#include <string_view>

#include "seam/name_list.h"
#include "seam/text_form.h"

namespace kelvoran {

// The wide text of a name or value, whatever file it came from.
std::wstring WideOf(Text text);

// The name or value of a file whose names travel as `form`.
std::string TextOf(std::wstring_view wide, TextForm form);

// A listing's names (each ended by a NUL; an empty one is skipped) in `form`.
NameList NamesOf(const std::wstring& listing, TextForm form);

// A name or value in the code page, for a message.
std::string Shown(Text text);

}  // namespace kelvoran
