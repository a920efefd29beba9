#include "reconciler/change_log.h"

#include <cstring>

#include "seam/profile_store.h"

namespace kelvoran {

namespace {
constexpr std::size_t kBlock = 256 << 10;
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
    if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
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
