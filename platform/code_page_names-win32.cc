/*
 * Converts names and values between wide text and bytes, choosing UTF-8 or the code page by the
 * TextForm that goes with them.
 */
#include "platform/code_page_names-win32.h"

#include "platform/wide_text-win32.h"

namespace kelvoran {

std::wstring WideOf(Text text) {
  return text.form == TextForm::kUnicode ? WideFromUtf8(text.bytes) : WideFromCodePage(text.bytes);
}

std::string TextOf(std::wstring_view wide, TextForm form) {
  return form == TextForm::kUnicode ? Utf8FromWide(wide) : CodePageFromWide(wide);
}

NameList NamesOf(const std::wstring& listing, TextForm form) {
  // One conversion of the whole listing serves, as a NUL stays a NUL.
  NameList names(form);
  const std::string_view kept = names.Keep(TextOf(listing, form));
  std::size_t start = 0;
  // For "ab\0\0c" the ranges are 0 to 2, 3 to 3 and 4 to 5: the empty one is skipped, and the last
  // ends at the size for want of a NUL.
  while (start < kept.size()) {
    std::size_t end = kept.find('\0', start);
    if (end == std::string_view::npos) end = kept.size();
    if (end > start) names.Append(kept.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string Shown(Text text) {
  return text.form == TextForm::kUnicode ? CodePageFromUtf8(text.bytes) : std::string(text.bytes);
}

}  // namespace kelvoran
