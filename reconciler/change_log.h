// The record of one run: every key added to or deleted from a language
// file, kept in memory and saved once, at the end, as CR LF lines.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

class ProfileStore;

class ChangeLog {
 public:
  // Appends one line made of `pieces`.
  void Append(std::initializer_list<std::string_view> pieces);
  // How many lines the log holds.
  std::size_t size() const { return lines_; }

  // Replaces the file `name` (relative to the working directory) whole,
  // through the store, so that a failed save leaves the earlier log as it
  // was. Each line is followed by CR LF, the last one included. Throws
  // "Cannot create file <name>" or "Stream write error".
  void Save(ProfileStore& store, const std::string& name) const;

  // The log's bytes, as Save writes them, one piece after the other.
  std::vector<std::string_view> Pieces() const;

 private:
  // The text in blocks of a quarter megabyte: a large run's log grows without
  // copying itself or holding twice its size.
  std::vector<std::string> blocks_;
  std::size_t lines_ = 0;
};

}  // namespace kelvoran
