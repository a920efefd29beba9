// One initialization file as bytes in and bytes out: the file's bytes are
// decoded by their mark (text_encoding.h), parsed and edited as text
// (profile_text.h), and given back encoded as they must be written. No I/O:
// the store reads and writes the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/name_list.h"
#include "platform/profile/profile_text.h"
#include "platform/profile/text_encoding.h"

namespace kelvoran {

class ProfileDocument {
 public:
  // `bytes`: the whole file; empty for a file that does not exist. The
  // document's lines go into `spare`'s memory.
  explicit ProfileDocument(std::string bytes = {}, DocumentMemory spare = {});

  TextEncoding encoding() const { return encoding_; }
  // False when the bytes did not decode to the end (broken UTF-16): the
  // document then holds what decoded, and must never be written back.
  bool complete() const { return complete_; }

  // Names and values of a file with a mark travel as UTF-8, those of an
  // 8-bit file as its bytes; a caller's text is taken the same way.
  NameList ListSections() const { return text_.ListSections(); }
  NameList ListKeys(std::string_view section) const;
  std::string ReadValue(std::string_view section, std::string_view key) const;
  // False, and nothing changed, when the write cannot be expressed in the
  // format (an empty name, a line break, a key that would read back as
  // another).
  bool WriteValue(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);

  // The bytes of the file as it must now be written, as pieces that lie in
  // the document's memory (valid until its next edit); nothing when the
  // text is as it was read, edits that undo each other included.
  std::optional<std::vector<std::string_view>> Changes() const;

  // Ends the document, handing its memory on to the next one.
  DocumentMemory Release() &&;

 private:
  TextEncoding encoding_ = TextEncoding::kEightBit;
  bool complete_ = true;
  ProfileText text_;
  mutable std::string encoded_;  // the UTF-16 text, for Bytes()
};

}  // namespace kelvoran
