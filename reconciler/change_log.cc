/*
 * Keeps the log's text in blocks and joins logs together. Without a store the blocks pile up until
 * Save; with one, MakeRoom hands the last block's text to the store and fills the block again, so
 * Pieces then gives only what has not been handed on.
 */
#include "reconciler/change_log.h"

#include <cstdint>
#include <cstring>

#include "seam/profile_store.h"

namespace kelvoran {

namespace {
constexpr std::size_t kBlock = 256 << 10;
}  // namespace

void ChangeLog::MakeRoom(std::size_t size) {
  std::size_t capacity = kBlock;
  if (store_ != nullptr && !blocks_.empty()) {
    Block& block = blocks_.back();
    if (block.size != 0) store_->AppendChangeLog(name_, {block.text()});
    block.size = 0;
    if (size <= block.capacity) return;
    // A line longer than the block: twice the room, so that a run of long
    // lines is not handed on one at a time.
    capacity = 2 * block.capacity;
    // With a line of 300,000 bytes after a first block of 262,144, the new block has 524,288.
    blocks_.pop_back();
  }
  if (capacity < size) capacity = size;
  blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
}

void ChangeLog::AppendText(std::string_view text) {
  while (!text.empty()) {
    // One byte of room is enough to ask for, as text is split wherever a block ends; Append, in
    // contrast, keeps a line in one block.
    if (blocks_.empty() || blocks_.back().size == blocks_.back().capacity) MakeRoom(1);
    Block& block = blocks_.back();
    const std::size_t room = block.capacity - block.size;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(block.bytes.get() + block.size, text.data(), n);
    block.size += n;
    text.remove_prefix(n);
  }
}

void ChangeLog::AppendPart(const ChangeLog& part) {
  for (const Block& block : part.blocks_) AppendText(block.text());
  lines_ += part.lines_;
}

void ChangeLog::AppendRange(const ChangeLog& part, Mark begin, Mark end) {
  // From {block 0, offset 100} to {block 1, offset 40} this copies block 0 from byte 100 on, then
  // 40 bytes of block 1. The test against the block count covers a part still empty, whose marks
  // name block 0.
  for (std::size_t b = begin.block; b <= end.block && b < part.blocks_.size(); ++b) {
    const std::string_view text = part.blocks_[b].text();
    const std::size_t from = b == begin.block ? begin.offset : 0;
    const std::size_t to = b == end.block ? end.offset : text.size();
    AppendText(text.substr(from, to - from));
  }
  lines_ += end.lines - begin.lines;
}

std::size_t ChangeLog::HeldBytes() const {
  std::size_t bytes = 0;
  for (const Block& block : blocks_) bytes += block.size;
  return bytes;
}

void ChangeLog::Save(ProfileStore& store, const std::string& name) const {
  store.SaveChangeLog(name, Pieces());
}

std::vector<std::string_view> ChangeLog::Pieces() const {
  std::vector<std::string_view> pieces;
  pieces.reserve(blocks_.size());
  // The views point into the blocks, so they must not outlive the log.
  for (const Block& block : blocks_) pieces.push_back(block.text());
  return pieces;
}

}  // namespace kelvoran
