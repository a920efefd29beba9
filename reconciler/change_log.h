// The record of one run: every key added to or deleted from a language
// file, as CR LF lines. A run's log goes to the store's new log file as its
// blocks fill, so that a long one is never held whole; it becomes the log
// at its save, at the end of the run.
#pragma once

#include <cstdint>
#include <cstring>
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

  // Appends one line made of `pieces`, each a string_view or what becomes
  // one. Inline, with its pieces known where it is called: the fixed ones
  // are copied as constants, and the line's length is summed without a loop.
  template <class... Pieces>
  void Append(const Pieces&... pieces) {
    const std::size_t size = (std::string_view(pieces).size() + ... + 2);
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < size) MakeRoom(size);
    Block& block = blocks_.back();
    char* at = block.bytes.get() + block.size;
    ((at = CopyPiece(at, std::string_view(pieces))), ...);
    at[0] = '\r';
    at[1] = '\n';
    block.size += size;
    ++lines_;
  }
  // Appends the lines of `part`, a log held in memory.
  void AppendPart(const ChangeLog& part);
  // Where the log ends now, for AppendRange.
  struct Mark {
    std::size_t block = 0, offset = 0, lines = 0;
  };
  Mark End() const {
    return blocks_.empty() ? Mark{} : Mark{blocks_.size() - 1, blocks_.back().size, lines_};
  }
  // Appends the lines of `part`, a log held in memory, from `begin` to `end`.
  void AppendRange(const ChangeLog& part, Mark begin, Mark end);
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
  // Copies `piece` to `at`, and returns where it ends. A piece of a log
  // line is mostly a short key or value, copied in a word or two, the
  // overlapping ends of its bytes, where a library call cost more than the
  // copy.
  static char* CopyPiece(char* at, std::string_view piece) {
    const std::size_t n = piece.size();
    const char* const from = piece.data();
    if (n >= 8 && n <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(at, &head, 8);
      std::memcpy(at + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(at, &head, 4);
      std::memcpy(at + n - 4, &tail, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) at[i] = from[i];
    } else {
      std::memcpy(at, from, n);
    }
    return at + n;
  }
  // Makes a new block, or with a store hands the last one on, so that the
  // last block has room for `size` bytes more.
  void MakeRoom(std::size_t size);
  // Appends whole lines' text.
  void AppendText(std::string_view text);

  // The text in blocks of a quarter megabyte: a log grows without copying
  // itself. With a store, one block, handed on whenever it is full.
  std::vector<Block> blocks_;
  std::size_t lines_ = 0;
  ProfileStore* store_ = nullptr;
  std::string name_;
};

}  // namespace kelvoran
