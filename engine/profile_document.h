// One initialization file as bytes in and bytes out: the file's bytes are
// decoded by their mark (text_encoding.h), parsed and edited as text
// (profile_text.h), and given back encoded as they must be written. No I/O:
// the store reads and writes the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/profile_text.h"
#include "seam/name_list.h"
#include "text/text_encoding.h"

namespace kelvoran {

class ProfileDocument {
 public:
  // `bytes`: the whole file; empty for a file that does not exist. The
  // document's lines go into `spare`'s memory.
  explicit ProfileDocument(std::string bytes = {}, DocumentMemory spare = {});
  // The part of an 8-bit file that follows `before`'s bytes, from a section
  // header on (PartStart): a document of its own, whose new lines take the
  // file's terminator.
  ProfileDocument(std::string bytes, DocumentMemory spare, const ProfileDocument& before);

  TextEncoding encoding() const { return encoding_; }
  // False when the bytes did not decode to the end (broken UTF-16): the
  // document then holds what decoded, and must never be written back.
  bool complete() const { return complete_; }
  // True when the decoded text is past the engine's reach (UTF-16 grows as
  // UTF-8): the document is then empty, and must never be written back.
  bool too_large() const { return too_large_; }

  // How the document's names and values travel: UTF-8 for a file with a
  // mark, its bytes for an 8-bit file (text_form.h). A caller's text says
  // how it reads; it is found by its text (one name, one identity) and
  // written in the file's own encoding.
  TextForm form() const { return form_; }
  NameList ListSections() const { return text_.ListSections(); }
  NameList ListKeys(Text section) const;
  // The value in the document's form.
  std::string ReadValue(Text section, Text key) const;
  // Appends ReadValue's value to `to`.
  void AppendValue(Text section, Text key, std::string& to) const;
  // False, and nothing changed, when the write cannot be expressed in the
  // format (an empty name, a line break, a key that would read back as
  // another).
  bool WriteValue(Text section, Text key, Text value);
  // False when there was no such key.
  bool DeleteKey(Text section, Text key);

  // The bytes of the file as it must now be written, as pieces that lie in
  // the document's memory (valid until its next edit); nothing when the
  // text is as it was read, edits that undo each other included.
  std::optional<std::vector<std::string_view>> Changes() const;

  // Whether the document holds a section of that name.
  bool HoldsSection(Text section) const;
  // The text as it was read, where Changes() gives nothing: a part's
  // bytes, for the pieces of the file it is part of. 8-bit documents only.
  std::string_view OriginalBytes() const { return text_.OriginalText(); }

  // Ends the document, handing its memory on to the next one.
  DocumentMemory Release() &&;

 private:
  class Query;
  // Where a file with a mark takes part: out of line, so that the usual
  // 8-bit calls carry none of their queries' making.
  [[gnu::noinline]] std::string ReadConverted(Text section, Text key) const;
  [[gnu::noinline]] bool WriteConverted(Text section, Text key, Text value);

  TextEncoding encoding_ = TextEncoding::kEightBit;
  TextForm form_ = TextForm::kEightBit;
  bool complete_ = true;
  bool too_large_ = false;
  ProfileText text_;
  mutable std::string encoded_;  // the UTF-16 text, for Changes()
};

}  // namespace kelvoran
