// The parsed text of one initialization file and the five profile operations
// on it, in memory. Edits replace, insert or remove whole spans of the
// original text, so every byte that no operation touched is kept as it was.
// Names are compared with letter case ignored: by the 8-bit fold of their
// bytes (text/eight_bit_fold.h), or, where a file with a mark takes part, by their
// folded Unicode text (text/unicode_fold.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document_memory.h"
#include "seam/name_list.h"

namespace kelvoran {

// A caller's name as a document looks it up.
struct NameQuery {
  // A name from an 8-bit file, looked up in an 8-bit document.
  NameQuery(std::string_view eight_bit) : spelling(eight_bit) {}
  NameQuery(const char* eight_bit) : spelling(eight_bit) {}
  NameQuery(const std::string& eight_bit) : spelling(eight_bit) {}
  // Any other name: its spelling in the document's text, and its folded
  // Unicode text, by which it is compared; a name from an 8-bit file has
  // a second reading (text/unicode_fold.h), by which it is found as well.
  NameQuery(std::string_view spelling_in_document, std::string_view folded_text,
            std::string_view second_reading = {})
      : spelling(spelling_in_document),
        folded(folded_text),
        folded_second(second_reading),
        unicode(true) {}

  // What a write puts in the document.
  std::string_view spelling;
  std::string_view folded;
  std::string_view folded_second;  // empty: none
  bool unicode = false;
};

// Where an 8-bit file's bytes may be parsed in two parts that are each a
// document of their own: the start of the first line after a LF at or past
// `from` that is a section header, read whole in `text`; npos when there is
// none, or the file has a mark. Each section then lies in one part, and the lines before the first
// header in the first.
std::size_t PartStart(std::string_view text, std::size_t from);

class ProfileText {
 public:
  // The largest text a document holds; a larger one is taken as empty.
  static constexpr std::size_t kMaxSize = UINT32_MAX;

  // `text` is the decoded file (see text_encoding.h), whose names read as
  // `form` says; empty for a file that does not exist. The document's lines
  // go into `spare`'s memory.
  explicit ProfileText(std::string text = {}, TextForm form = TextForm::kEightBit,
                       DocumentMemory spare = {});
  // The part of a file that follows `before`'s text, from a section header
  // on: its new lines take the file's terminator, that of `before`.
  ProfileText(std::string text, TextForm form, DocumentMemory spare, const ProfileText& before);
  ~ProfileText();
  ProfileText(ProfileText&&) noexcept;
  ProfileText& operator=(ProfileText&&) noexcept;

  // Every named header in file order, duplicates included.
  NameList ListSections() const;
  // The keys of the first section of that name, in file order.
  NameList ListKeys(const NameQuery& section) const;
  // The value of the first entry of that key in the first section of that
  // name, blanks trimmed and one pair of enclosing quotes removed; empty when
  // there is none.
  std::string ReadValue(const NameQuery& section, const NameQuery& key) const;
  void AppendValue(const NameQuery& section, const NameQuery& key, std::string& to) const;
  // Neither name may be empty and no argument may hold CR or LF: such a write
  // cannot be expressed in the format. The caller checks
  // (WriteIsExpressible, engine/profile_line.h).
  // A new section or key is spelled as the query's spelling.
  void WriteValue(const NameQuery& section, const NameQuery& key, std::string_view value);
  // False when there was no such key.
  bool DeleteKey(const NameQuery& section, const NameQuery& key);

  // True once an operation changed the text.
  bool changed() const;
  // Ends the document, handing its memory on to the next one.
  DocumentMemory Release() &&;
  // The whole current text, and the same as pieces that lie in the
  // document's own memory (valid until the next edit), for writing it out
  // without a copy.
  std::string WholeText() const;
  std::vector<std::string_view> Pieces() const;
  // The text the document was made from: edits that undo each other leave
  // a file that need not be written.
  std::string_view OriginalText() const;
  // Whether the document holds a section of that name.
  bool HoldsSection(const NameQuery& section) const;

 private:
  struct Parsed;  // the lines, sections and indexes
  std::unique_ptr<Parsed> doc_;
};

}  // namespace kelvoran
