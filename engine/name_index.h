// An open-addressing hash index from names to 32-bit ids, names compared
// as `Match` says (Match::Same, and Match::Hash, which equal names share).
// The names themselves live with the caller: every operation takes
// `name_of(id)`, so the index holds only ids and hashes. Linear probing with
// backward-shift deletion keeps lookups short without tombstones. An index
// holds no memory until its first insert.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/eight_bit_fold.h"

namespace kelvoran {

template <class Match>
class NameIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  void Reserve(std::size_t expected) {
    if (expected * 2 > slots_.size()) Rehash(expected);
  }

  template <class NameOf>
  std::uint32_t Find(std::string_view name, NameOf&& name_of) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t hash = Match::Hash(name);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.id == kNone) return kNone;
      if (s.hash == hash && Match::Same(name_of(s.id), name)) return s.id;
    }
  }

  // Adds `id` under `name` unless the name is there already; returns the id
  // the name stands for afterwards.
  template <class NameOf>
  std::uint32_t Insert(std::string_view name, std::uint32_t id, NameOf&& name_of) {
    if ((count_ + 1) * 2 > slots_.size()) Rehash(count_ + 1);
    const std::uint32_t hash = Match::Hash(name);
    std::size_t i = hash & mask_;
    for (; slots_[i].id != kNone; i = (i + 1) & mask_)
      if (slots_[i].hash == hash && Match::Same(name_of(slots_[i].id), name)) return slots_[i].id;
    slots_[i] = {hash, id};
    ++count_;
    return id;
  }

  // Points the entry of `name` at another id.
  template <class NameOf>
  void Replace(std::string_view name, std::uint32_t id, NameOf&& name_of) {
    slots_[SlotOf(name, name_of)].id = id;
  }

  template <class NameOf>
  void Erase(std::string_view name, NameOf&& name_of) {
    std::size_t hole = SlotOf(name, name_of);
    slots_[hole].id = kNone;
    --count_;
    // Pull back every later slot of the run that may now be unreachable.
    for (std::size_t i = (hole + 1) & mask_; slots_[i].id != kNone; i = (i + 1) & mask_) {
      const std::size_t home = slots_[i].hash & mask_;
      if (((i - home) & mask_) >= ((i - hole) & mask_)) {
        slots_[hole] = slots_[i];
        slots_[i].id = kNone;
        hole = i;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t id = kNone;
  };

  // The slot of a name that is in the index.
  template <class NameOf>
  std::size_t SlotOf(std::string_view name, NameOf&& name_of) const {
    const std::uint32_t h = Match::Hash(name);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_)
      if (slots_[i].hash == h && slots_[i].id != kNone && Match::Same(name_of(slots_[i].id), name))
        return i;
  }

  void Rehash(std::size_t at_least) {
    std::size_t size = 8;
    while (size < at_least * 2) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (s.id == kNone) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].id != kNone) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Names from 8-bit files, letter case ignored.
using FoldedIndex = NameIndex<EightBitMatch>;

}  // namespace kelvoran
