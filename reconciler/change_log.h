// The record of one run: every key added to or deleted from a language
// file, as CR LF lines. A run's log goes to the store's new log file as its
// blocks fill, so that a long one is never held whole; it becomes the log
// at its save, at the end of the run.
#pragma once

#include <initializer_list>
#include <memory>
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
  // Room for text, filled from its start: a line is copied into room made
  // once, never zeroed or tested piece by piece first.
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::string_view text() const { return {bytes.get(), size}; }
  };
  // Makes a new block, or with a store hands the last one on, so that the
  // last block has room for `size` bytes more.
  void MakeRoom(std::size_t size);

  // The text in blocks of a quarter megabyte: a log grows without copying
  // itself. With a store, one block, handed on whenever it is full.
  std::vector<Block> blocks_;
  std::size_t lines_ = 0;
  ProfileStore* store_ = nullptr;
  std::string name_;
};

}  // namespace kelvoran
