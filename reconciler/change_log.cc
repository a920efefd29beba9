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
    blocks_.pop_back();
  }
  if (capacity < size) capacity = size;
  blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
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
