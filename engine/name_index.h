// An open-addressing hash index from names to 32-bit ids, names compared
// as `Match` says (Match::Same, and Match::Hash, which equal names share).
// The names themselves live with the caller: every operation takes
// `name_of(id)`, so the index holds only ids and, in the bits of a slot
// that its ids leave free, a part of each name's hash, four bytes a slot:
// a slot of a whole hash and an id took as much memory again, and for a
// file of short names more than its text. Growing the index, or removing
// a name, hashes the names it moves again. Linear probing with
// backward-shift deletion keeps lookups short without tombstones. An
// index holds no memory until its first insert.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/eight_bit_fold.h"

namespace kelvoran {

template <class Match>
class NameIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Room for `expected` names of ids up to `largest`, asked of an empty
  // index.
  void Reserve(std::size_t expected, std::uint32_t largest) {
    if (count_ != 0) return;
    largest_ = std::max(largest_, largest);
    id_mask_ = MaskFor(largest_);
    if (expected * 2 > slots_.size())
      Resize(expected, [](std::uint32_t) { return std::string_view(); });
  }

  template <class NameOf>
  std::uint32_t Find(std::string_view name, NameOf&& name_of) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t hash = Match::Hash(name);
    const std::uint32_t mark = Mark(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint32_t s = slots_[i];
      if (s == kFree) return kNone;
      if ((s & ~id_mask_) == mark && Same(name_of(IdOf(s)), name)) return IdOf(s);
    }
  }

  // Adds `id` under `name` unless the name is there already; returns the id
  // the name stands for afterwards.
  template <class NameOf>
  std::uint32_t Insert(std::string_view name, std::uint32_t id, NameOf&& name_of) {
    if ((count_ + 1) * 2 > slots_.size()) Resize(count_ + 1, name_of);
    Fit(id, name_of);
    const std::uint32_t hash = Match::Hash(name);
    const std::uint32_t mark = Mark(hash);
    std::size_t i = hash & mask_;
    for (; slots_[i] != kFree; i = (i + 1) & mask_)
      if ((slots_[i] & ~id_mask_) == mark && Same(name_of(IdOf(slots_[i])), name))
        return IdOf(slots_[i]);
    slots_[i] = mark | (id + 1);
    ++count_;
    return id;
  }

  // Insert() into an index that Reserve() made room for, with ids no
  // larger than it was told: a section's index is built so, every name at
  // once, and the checks for growth cost a tenth of each insert.
  template <class NameOf>
  std::uint32_t InsertReserved(std::string_view name, std::uint32_t id, NameOf&& name_of) {
    if ((count_ + 1) * 2 > slots_.size() || id > largest_) [[unlikely]]
      return InsertOutOfLine(name, id, name_of);
    const std::uint32_t hash = Match::Hash(name);
    const std::uint32_t mark = Mark(hash);
    std::size_t i = hash & mask_;
    for (std::uint32_t s; (s = slots_[i]) != kFree; i = (i + 1) & mask_)
      if ((s & ~id_mask_) == mark && Same(name_of(IdOf(s)), name)) return IdOf(s);
    slots_[i] = mark | (id + 1);
    ++count_;
    return id;
  }

  // Points the entry of `name` at another id.
  template <class NameOf>
  void Replace(std::string_view name, std::uint32_t id, NameOf&& name_of) {
    Fit(id, name_of);
    std::uint32_t& s = slots_[SlotOf(name, name_of)];
    s = (s & ~id_mask_) | (id + 1);
  }

  template <class NameOf>
  [[gnu::noinline]] void Erase(std::string_view name, NameOf&& name_of) {
    std::size_t hole = SlotOf(name, name_of);
    slots_[hole] = kFree;
    --count_;
    // Pull back every later slot of the run that may now be unreachable.
    for (std::size_t i = (hole + 1) & mask_; slots_[i] != kFree; i = (i + 1) & mask_) {
      const std::size_t home = Match::Hash(name_of(IdOf(slots_[i]))) & mask_;
      if (((i - home) & mask_) >= ((i - hole) & mask_)) {
        slots_[hole] = slots_[i];
        slots_[i] = kFree;
        hole = i;
      }
    }
  }

 private:
  template <class NameOf>
  [[gnu::noinline]] std::uint32_t InsertOutOfLine(std::string_view name, std::uint32_t id,
                                                  NameOf&& name_of) {
    return Insert(name, id, name_of);
  }

  static constexpr std::uint32_t kFree = 0;  // a slot holds its id plus one

  std::uint32_t IdOf(std::uint32_t slot) const { return (slot & id_mask_) - 1; }
  // Out of line: a slot's part of the hash settles most comparisons, and
  // a comparison inlined at every lookup crowded the callers' own loops.
  [[gnu::noinline]] static bool Same(std::string_view a, std::string_view b) {
    return Match::Same(a, b);
  }
  // The hash's bits that the slot keeps: its highest, past the ids' bits.
  std::uint32_t Mark(std::uint32_t hash) const { return hash & ~id_mask_; }

  // The slot of a name that is in the index.
  template <class NameOf>
  std::size_t SlotOf(std::string_view name, NameOf&& name_of) const {
    const std::uint32_t hash = Match::Hash(name);
    const std::uint32_t mark = Mark(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_)
      if (slots_[i] != kFree && (slots_[i] & ~id_mask_) == mark &&
          Same(name_of(IdOf(slots_[i])), name))
        return i;
  }

  // The ids' bits for ids up to twice `largest`.
  static std::uint32_t MaskFor(std::uint32_t largest) {
    const int bits = std::bit_width(static_cast<std::uint64_t>(largest) + 1) + 1;
    return bits >= 32 ? UINT32_MAX : std::max<std::uint32_t>((std::uint32_t{1} << bits) - 1, 0xFF);
  }

  // Widens the ids' bits for `id` if it needs more, the slots made again.
  template <class NameOf>
  void Fit(std::uint32_t id, NameOf&& name_of) {
    largest_ = std::max(largest_, id);
    if (id >= id_mask_) Resize(slots_.size() / 2, name_of);
  }

  // The ids of an index that grows mostly grow with it: each time it
  // grows, its slots make room for ids up to twice the largest so far.
  // Out of line, as the callers' loops that look names up are hot.
  template <class NameOf>
  [[gnu::noinline]] void Resize(std::size_t at_least, NameOf&& name_of) {
    std::size_t size = 8;
    while (size < at_least * 2) size *= 2;
    std::vector<std::uint32_t> old(size, kFree);
    old.swap(slots_);
    mask_ = size - 1;
    const std::uint32_t old_mask = id_mask_;
    id_mask_ = MaskFor(largest_);
    for (const std::uint32_t s : old) {
      if (s == kFree) continue;
      const std::uint32_t id = (s & old_mask) - 1;
      const std::uint32_t hash = Match::Hash(name_of(id));
      std::size_t i = hash & mask_;
      while (slots_[i] != kFree) i = (i + 1) & mask_;
      slots_[i] = Mark(hash) | (id + 1);
    }
  }

  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::uint32_t id_mask_ = 0xFFFF;  // the bits of a slot that hold its id plus one
  std::uint32_t largest_ = 0;       // the largest id inserted
};

// Names from 8-bit files, letter case ignored.
using FoldedIndex = NameIndex<EightBitMatch>;

}  // namespace kelvoran
