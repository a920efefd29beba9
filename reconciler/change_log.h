// The record of one run: every key added to or deleted from a language
// file, kept in memory and saved once, at the end, as CR LF lines.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvoran {

class ChangeLog {
 public:
  // Appends one line made of `pieces`.
  void Append(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) text_.append(piece);
    text_.append("\r\n");
  }

  // Each line followed by CR LF, the last one included.
  const std::string& Text() const { return text_; }

  // Replaces the file `name` (relative to the working directory) whole, so
  // that a failed save leaves the earlier log as it was. Throws "Cannot
  // create file <name>" or "Stream write error".
  void Save(const std::string& name) const;

 private:
  std::string text_;
};

}  // namespace kelvoran
