#include "engine/profile_document.h"

#include "engine/profile_line.h"
#include "text/unicode_fold.h"

namespace kelvoran {

namespace {

bool SameText(const std::vector<std::string_view>& pieces, std::string_view text) {
  for (const std::string_view piece : pieces) {
    if (text.substr(0, piece.size()) != piece) return false;
    text.remove_prefix(piece.size());
  }
  return text.empty();
}

// Between 8-bit texts, the usual case, a name or value is its caller's
// bytes: no query need be made of it.
bool AllEightBit(TextForm document, Text a, Text b, Text c = Text("")) {
  return document == TextForm::kEightBit && a.form == TextForm::kEightBit &&
         b.form == TextForm::kEightBit && c.form == TextForm::kEightBit;
}

}  // namespace

// A caller's name as this document looks it up: between 8-bit texts by its
// bytes, as they are; wherever a file with a mark takes part, by its text.
class ProfileDocument::Query {
 public:
  // A value is only ever written: it needs the file's spelling alone.
  enum class Use { kLookup, kValue };

  Query(const ProfileDocument& document, Text name, Use use = Use::kLookup)
      : spelling_(name.bytes) {
    if (document.form_ == TextForm::kEightBit && name.form == TextForm::kEightBit) return;
    Converted& c = converted_.emplace();
    c.spelling = ToFileText(document.encoding_, name.bytes, name.form);
    spelling_ = c.spelling;
    if (use == Use::kValue) return;
    c.folded = FoldedText(name.bytes, name.form);
    if (name.form == TextForm::kEightBit) c.second = FoldedSecondReading(name.bytes);
    unicode_ = true;
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  std::string_view spelling() const { return spelling_; }
  operator NameQuery() const {
    return unicode_ ? NameQuery(spelling_, converted_->folded, converted_->second)
                    : NameQuery(spelling_);
  }

 private:
  // Only where a file with a mark takes part: between 8-bit texts, the
  // usual case, a query is its caller's bytes and nothing to make or free.
  struct Converted {
    std::string spelling, folded, second;
  };
  std::string_view spelling_;
  std::optional<Converted> converted_;
  bool unicode_ = false;
};

ProfileDocument::ProfileDocument(std::string bytes, DocumentMemory spare) {
  DecodedText decoded = DecodeText(std::move(bytes));
  encoding_ = decoded.encoding;
  form_ = encoding_ == TextEncoding::kEightBit ? TextForm::kEightBit : TextForm::kUnicode;
  complete_ = decoded.complete;
  too_large_ = decoded.text.size() >= ProfileText::kMaxSize;
  text_ = ProfileText(std::move(decoded.text), form_, std::move(spare));
}

ProfileDocument::ProfileDocument(std::string bytes, DocumentMemory spare,
                                 const ProfileDocument& before)
    : text_(std::move(bytes), TextForm::kEightBit, std::move(spare), before.text_) {}

bool ProfileDocument::HoldsSection(Text section) const {
  return text_.HoldsSection(Query(*this, section));
}

DocumentMemory ProfileDocument::Release() && { return std::move(text_).Release(); }

NameList ProfileDocument::ListKeys(Text section) const {
  return text_.ListKeys(Query(*this, section));
}

std::string ProfileDocument::ReadValue(Text section, Text key) const {
  if (AllEightBit(form_, section, key)) return text_.ReadValue(section.bytes, key.bytes);
  return ReadConverted(section, key);
}

void ProfileDocument::AppendValue(Text section, Text key, std::string& to) const {
  if (AllEightBit(form_, section, key))
    text_.AppendValue(section.bytes, key.bytes, to);
  else
    to += ReadConverted(section, key);
}

std::string ProfileDocument::ReadConverted(Text section, Text key) const {
  return text_.ReadValue(Query(*this, section), Query(*this, key));
}

bool ProfileDocument::WriteValue(Text section, Text key, Text value) {
  if (AllEightBit(form_, section, key, value)) {
    if (!WriteIsExpressible(section.bytes, key.bytes, value.bytes)) return false;
    text_.WriteValue(section.bytes, key.bytes, value.bytes);
    return true;
  }
  return WriteConverted(section, key, value);
}

bool ProfileDocument::WriteConverted(Text section, Text key, Text value) {
  const Query s(*this, section), k(*this, key), v(*this, value, Query::Use::kValue);
  if (!WriteIsExpressible(s.spelling(), k.spelling(), v.spelling())) return false;
  text_.WriteValue(s, k, v.spelling());
  return true;
}

bool ProfileDocument::DeleteKey(Text section, Text key) {
  return text_.DeleteKey(Query(*this, section), Query(*this, key));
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
      encoded_ = EncodeText(encoding_, text_.WholeText());
      pieces = {encoded_};
      break;
  }
  return pieces;
}

}  // namespace kelvoran
