// The record of one run: every key added to or deleted from a language
// file, as CR LF lines. A run's log goes to the store's new log file as its
// blocks fill, so that a long one is never held whole; it becomes the log
// at its save, at the end of the run.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

class ProfileStore;

class ChangeLog {
 public:
  // A log held in memory until its save.
  ChangeLog() = default;
  // A log whose full blocks go to `store`'s new change log `name` (made
  // by PrepareChangeLog); `store` outlives the log.
  ChangeLog(ProfileStore& store, std::string name) : store_(&store), name_(std::move(name)) {}

  // Appends one line made of `pieces`.
  void Append(std::initializer_list<std::string_view> pieces);
  // Appends the lines of `part`, a log held in memory.
  void AppendPart(const ChangeLog& part);
  // How many lines the log holds.
  std::size_t size() const { return lines_; }
  // How many bytes its text takes in memory.
  std::size_t HeldBytes() const;

  // Replaces the file `name` (relative to the working directory) whole,
  // through the store, so that a failed save leaves the earlier log as it
  // was. Each line is followed by CR LF, the last one included. Throws
  // "Cannot create file <name>" or "Stream write error".
  void Save(ProfileStore& store, const std::string& name) const;

  // The log's bytes, as Save writes them, one piece after the other.
  std::vector<std::string_view> Pieces() const;

 private:
  // The text in blocks of a quarter megabyte: a log grows without copying
  // itself. With a store, one block, handed on whenever it is full.
  std::vector<std::string> blocks_;
  std::size_t lines_ = 0;
  ProfileStore* store_ = nullptr;
  std::string name_;
};

}  // namespace kelvoran
