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

void ChangeLog::Append(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 2;
  for (const std::string_view piece : pieces) size += piece.size();
  if (blocks_.empty() || blocks_.back().size() + size > blocks_.back().capacity()) {
    if (store_ != nullptr && !blocks_.empty()) {
      if (!blocks_.back().empty()) store_->AppendChangeLog(name_, {blocks_.back()});
      blocks_.back().clear();
      if (size > blocks_.back().capacity()) blocks_.back().reserve(size);
    } else {
      blocks_.emplace_back().reserve(size > kBlock ? size : kBlock);
    }
  }
  // The line's room made at once, its pieces copied in: an append a piece
  // cost a test of the room and a terminator each.
  std::string& block = blocks_.back();
  const std::size_t was = block.size();
  block.resize(was + size);
  char* at = block.data() + was;
  for (const std::string_view piece : pieces) {
    CopyPiece(at, piece);
    at += piece.size();
  }
  at[0] = '\r';
  at[1] = '\n';
  ++lines_;
}

void ChangeLog::AppendPart(const ChangeLog& part) {
  for (const std::string& text : part.blocks_) {
    std::string_view rest = text;
    while (!rest.empty()) {
      if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        if (store_ != nullptr && !blocks_.empty()) {
          store_->AppendChangeLog(name_, {blocks_.back()});
          blocks_.back().clear();
        } else {
          blocks_.emplace_back().reserve(kBlock);
        }
      }
      std::string& block = blocks_.back();
      const std::size_t room = block.capacity() - block.size();
      block.append(rest.substr(0, room));
      rest.remove_prefix(rest.size() < room ? rest.size() : room);
    }
  }
  lines_ += part.lines_;
}

std::size_t ChangeLog::HeldBytes() const {
  std::size_t bytes = 0;
  for (const std::string& block : blocks_) bytes += block.size();
  return bytes;
}

void ChangeLog::Save(ProfileStore& store, const std::string& name) const {
  store.SaveChangeLog(name, Pieces());
}

std::vector<std::string_view> ChangeLog::Pieces() const {
  return std::vector<std::string_view>(blocks_.begin(), blocks_.end());
}

}  // namespace kelvoran
