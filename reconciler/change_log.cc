#include "reconciler/change_log.h"

#include <cstdint>
#include <cstring>

#include "seam/profile_store.h"

namespace kelvoran {

namespace {
constexpr std::size_t kBlock = 256 << 10;

// Copies `piece` to `at`. A piece of a log line is mostly a short key or
// value, copied in a word or two, the overlapping ends of its bytes, where
// a library call cost more than the copy.
void CopyPiece(char* at, std::string_view piece) {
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
}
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
    blocks_.pop_back();
  }
  if (capacity < size) capacity = size;
  blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
}

void ChangeLog::Append(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 2;
  for (const std::string_view piece : pieces) size += piece.size();
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < size) MakeRoom(size);
  Block& block = blocks_.back();
  char* at = block.bytes.get() + block.size;
  for (const std::string_view piece : pieces) {
    CopyPiece(at, piece);
    at += piece.size();
  }
  at[0] = '\r';
  at[1] = '\n';
  block.size += size;
  ++lines_;
}

void ChangeLog::AppendPart(const ChangeLog& part) {
  for (const Block& text : part.blocks_) {
    std::string_view rest = text.text();
    while (!rest.empty()) {
      if (blocks_.empty() || blocks_.back().size == blocks_.back().capacity) MakeRoom(1);
      Block& block = blocks_.back();
      const std::size_t room = block.capacity - block.size;
      const std::size_t n = rest.size() < room ? rest.size() : room;
      std::memcpy(block.bytes.get() + block.size, rest.data(), n);
      block.size += n;
      rest.remove_prefix(n);
    }
  }
  lines_ += part.lines_;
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
  for (const Block& block : blocks_) pieces.push_back(block.text());
  return pieces;
}

}  // namespace kelvoran
