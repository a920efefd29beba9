/*
 * Keeps the text in the engine's form and converts only at the edges. The constructor decodes the
 * bytes and records their encoding; names and values coming in pass through InFile under that
 * encoding before they reach the text engine. Changes() turns the edited text back into file
 * bytes.
 */
#include "platform/profile/profile_document.h"

namespace kelvoran {

namespace {

// A caller's name or value as the file holds it: in an 8-bit file the same
// bytes, not copied.
class InFile {
 public:
  InFile(TextEncoding encoding, std::string_view text) : text_(text) {
    if (encoding != TextEncoding::kEightBit) {
      converted_ = ToFileText(encoding, text);
      text_ = converted_;
    }
  }
  // `text_` may view this object's own `converted_`, so a copied view would still point into the
  // source object.
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  operator std::string_view() const { return text_; }

 private:
  std::string converted_;
  std::string_view text_;
};

// Each piece must match the front of what is left of `text`, so nothing is joined. Pieces "a=" and
// "1" against "a=12" leave "2" and compare as different.
bool SameText(const std::vector<std::string_view>& pieces, std::string_view text) {
  for (const std::string_view piece : pieces) {
    if (text.substr(0, piece.size()) != piece) return false;
    text.remove_prefix(piece.size());
  }
  return text.empty();
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes, DocumentMemory spare) {
  DecodedText decoded = DecodeText(std::move(bytes));
  encoding_ = decoded.encoding;
  complete_ = decoded.complete;
  text_ = ProfileText(std::move(decoded.text), std::move(spare));
}

DocumentMemory ProfileDocument::Release() && { return std::move(text_).Release(); }

NameList ProfileDocument::ListKeys(std::string_view section) const {
  return text_.ListKeys(InFile(encoding_, section));
}

std::string ProfileDocument::ReadValue(std::string_view section, std::string_view key) const {
  return text_.ReadValue(InFile(encoding_, section), InFile(encoding_, key));
}

bool ProfileDocument::WriteValue(std::string_view section, std::string_view key,
                                 std::string_view value) {
  const InFile s(encoding_, section), k(encoding_, key), v(encoding_, value);
  if (!ProfileText::WriteIsExpressible(s, k, v)) return false;
  text_.WriteValue(s, k, v);
  return true;
}

void ProfileDocument::DeleteKey(std::string_view section, std::string_view key) {
  text_.DeleteKey(InFile(encoding_, section), InFile(encoding_, key));
}

std::optional<std::vector<std::string_view>> ProfileDocument::Changes() const {
  if (!text_.changed()) return std::nullopt;
  std::vector<std::string_view> pieces = text_.Pieces();
  if (SameText(pieces, text_.OriginalText())) return std::nullopt;
  switch (encoding_) {
    case TextEncoding::kEightBit:
      break;
    case TextEncoding::kUtf8WithMark:
      pieces.insert(pieces.begin(), "\xEF\xBB\xBF");
      break;
    case TextEncoding::kUtf16LittleEndian:
    case TextEncoding::kUtf16BigEndian:
      // The returned view needs bytes that outlive this call, hence a member, which the next
      // encoding overwrites. EncodeText puts the mark in front itself, so none is inserted here.
      encoded_ = EncodeText(encoding_, text_.Text());
      pieces = {encoded_};
      break;
  }
  return pieces;
}

}  // namespace kelvoran
