// When a list that is searched by walking it is worth an index. Most lists
// (a section's keys in one file pass) are searched a few times or never,
// and a walk that compares lengths or tags first costs far less per element
// than hashing every name; a list searched often is indexed once its walks
// have cost a few times what building the index would. The engine's key
// lookups and the string-list search both follow this one policy.
#pragma once

#include <cstddef>

namespace kelvoran {

class WalkThenIndex {
 public:
  // Counts a walk over `walked` elements of a list of `size`; false once
  // the walks would cost more than the budget, and the list should be
  // indexed instead.
  bool MayWalk(std::size_t walked, std::size_t size) {
    if (walked_ + walked > kWalks * (size + 1)) return false;
    walked_ += walked;
    return true;
  }
  // The same for a walk that stops where it finds its element: asked
  // before the walk, and told afterwards how far it went, so that a walk
  // that finds its element early counts only what it walked.
  bool MayStartWalk(std::size_t size) const { return walked_ <= kWalks * (size + 1); }
  void Walked(std::size_t walked) { walked_ += walked; }

 private:
  static constexpr std::size_t kWalks = 32;

 public:
  // Whole walks over a list that is not empty: past this many it is sure
  // to be indexed.
  static constexpr std::size_t kMostWholeWalks = 2 * kWalks;

 private:
  std::size_t walked_ = 0;
};

}  // namespace kelvoran
