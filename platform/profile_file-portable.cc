// The profile functions over our own engine: the file is read and parsed at
// the handle's first operation, edited in memory and written once by Save().
#include <cerrno>

#include "platform/failure.h"
#include "platform/file_reader.h"
#include "platform/platform.h"
#include "platform/profile_text.h"
#include "platform/text_encoding.h"

namespace kelvoran {

struct ProfileFile::Impl {
  ProfileText text;
  TextEncoding encoding = TextEncoding::kEightBit;
  // Empty when the file may be written; otherwise why it may not.
  std::string unwritable_reason;
};

namespace {

std::string UnableToWrite(const std::string& path) { return "Unable to write to " + path; }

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
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  operator std::string_view() const { return text_; }

 private:
  std::string converted_;
  std::string_view text_;
};

bool SameText(const std::vector<std::string_view>& pieces, std::string_view text) {
  for (const std::string_view piece : pieces) {
    if (text.substr(0, piece.size()) != piece) return false;
    text.remove_prefix(piece.size());
  }
  return text.empty();
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}
ProfileFile::~ProfileFile() = default;

ProfileFile::Impl& ProfileFile::Loaded() {
  if (impl_) return *impl_;
  FileContents contents = ReadProfileFile(path_, ProfileText::RecycledText());
  auto loaded = std::make_unique<Impl>();
  if (contents.state == FileState::kUnusable) {
    loaded->unwritable_reason = contents.reason;
  } else {
    DecodedText decoded = DecodeText(std::move(contents.bytes));
    if (!decoded.complete) loaded->unwritable_reason = "the text is not valid UTF-16";
    if (decoded.text.size() >= ProfileText::kMaxSize)
      loaded->unwritable_reason = SystemReason(EFBIG);
    loaded->encoding = decoded.encoding;
    loaded->text = ProfileText(std::move(decoded.text));
  }
  impl_ = std::move(loaded);
  return *impl_;
}

NameList ProfileFile::ListSections() { return Loaded().text.ListSections(); }

NameList ProfileFile::ListKeys(std::string_view section) {
  Impl& file = Loaded();
  return file.text.ListKeys(InFile(file.encoding, section));
}

std::string ProfileFile::ReadValue(std::string_view section, std::string_view key) {
  Impl& file = Loaded();
  return file.text.ReadValue(InFile(file.encoding, section), InFile(file.encoding, key));
}

void ProfileFile::WriteValue(std::string_view section, std::string_view key,
                             std::string_view value) {
  Impl& file = Loaded();
  if (!file.unwritable_reason.empty()) throw Failure(UnableToWrite(path_), file.unwritable_reason);
  const InFile s(file.encoding, section), k(file.encoding, key), v(file.encoding, value);
  if (!ProfileText::WriteIsExpressible(s, k, v))
    throw Failure(UnableToWrite(path_), "the name or value cannot be written in this format");
  file.text.WriteValue(s, k, v);
}

void ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  Impl& file = Loaded();
  // Like the platform's delete, a refused one goes unnoticed: the file is
  // never written, so the key stays.
  if (!file.unwritable_reason.empty()) return;
  file.text.DeleteKey(InFile(file.encoding, section), InFile(file.encoding, key));
}

void ProfileFile::Save(SaveCompletion completion) {
  if (!impl_ || !impl_->text.changed()) return;
  const ProfileText& text = impl_->text;
  std::vector<std::string_view> pieces = text.Pieces();
  if (SameText(pieces, text.OriginalText())) return;
  const std::string failure = UnableToWrite(path_);
  std::string encoded;
  switch (impl_->encoding) {
    case TextEncoding::kEightBit:
      break;
    case TextEncoding::kUtf8WithMark:
      pieces.insert(pieces.begin(), "\xEF\xBB\xBF");
      break;
    case TextEncoding::kUtf16LittleEndian:
    case TextEncoding::kUtf16BigEndian:
      encoded = EncodeText(impl_->encoding, text.Text());
      pieces = {encoded};
      break;
  }
  ReplaceFileContents(path_, pieces, failure, failure, completion);
}

}  // namespace kelvoran
