#include "reconciler/reference_file.h"

#include <cstdint>
#include <functional>

namespace kelvoran {

namespace {
// What the kept lists may take, counting for each key its length and 20
// bytes more, about what its view and its share of an index take, and for
// each list 512 bytes, about what the list, its search and its place in
// the table take: for a reference of a million one-key sections, a MiB
// counted is a MiB used. The lists of a reference of 50,000 keys in 500
// sections count 1.9 MB, and are all kept.
constexpr std::size_t kKeptBytes = 2 << 20;
// What passes that run together keep between them: a list they share costs
// a pass a copy rather than a listing, and 2 MiB there took the large set
// with 15 passes from 14.1 to 15.4 MiB.
constexpr std::size_t kKeptTogetherBytes = 1 << 20;
constexpr std::size_t kListBytes = 512;
// What the shared listings may take, counted as the kept lists are.
constexpr std::size_t kSharedBytes = 2 << 20;
}  // namespace

const NameList& ReferenceFile::Sections() {
  if (const NameList* listed = listed_.load(std::memory_order_acquire)) return *listed;
  const std::lock_guard<BriefLock> lock(mutex_);
  if (!sections_) {
    NameList listed = file_->ListSections();
    // Which names come first, by a table of places by hash: four bytes a
    // slot, at most half of them used, as a reference may hold a million
    // sections.
    std::vector<bool> first(listed.size());
    std::size_t repeats = 0;
    {
      std::size_t slots = 2;
      while (slots < 2 * listed.size()) slots *= 2;
      constexpr std::uint32_t kFree = UINT32_MAX;
      std::vector<std::uint32_t> taken(slots, kFree);
      const std::hash<std::string_view> hash;
      for (std::uint32_t i = 0; i < listed.size(); ++i) {
        std::size_t slot = hash(listed[i]) & (slots - 1);
        while (taken[slot] != kFree && listed[taken[slot]] != listed[i])
          slot = (slot + 1) & (slots - 1);
        if (taken[slot] != kFree) {
          ++repeats;
          continue;
        }
        taken[slot] = i;
        first[i] = true;
      }
    }
    if (repeats == 0) {
      sections_.emplace(std::move(listed));
    } else {
      // The names may lie in the listing's own text: it is kept, and the
      // list of names once views it.
      const NameList& all = listing_.emplace(std::move(listed));
      NameList& once = sections_.emplace(all.form());
      once.Reserve(all.size() - repeats);
      for (std::size_t i = 0; i < all.size(); ++i)
        if (first[i]) once.Append(all[i]);
    }
    repeats_ = std::make_unique<std::atomic<signed char>[]>(sections_->size());
    for (std::size_t i = 0; i < sections_->size(); ++i) repeats_[i].store(-1);
    listed_.store(&*sections_, std::memory_order_release);
  }
  return *sections_;
}

void ReferenceFile::ShareListings() {
  const std::size_t count = Sections().size();
  shared_ = std::make_unique<std::atomic<const Shared*>[]>(count);
  for (std::size_t i = 0; i < count; ++i) shared_[i].store(nullptr);
}

NameList ReferenceFile::ListKeys(std::size_t i) {
  const NameList& sections = Sections();
  const Shared* shared = SharedListing(i);
  if (!shared) {
    const std::unique_lock<BriefLock> lock = Lock();
    shared = SharedListing(i);
    if (!shared) {
      const Text section(sections[i], sections.form());
      NameList listed = file_->ListKeys(section);
      // 16 bytes a view, 4 and its bytes a value, and a list's own, as a
      // list is kept.
      std::size_t bytes = kListBytes + 20 * listed.size();
      if (!shared_ || shared_bytes_ + bytes > kSharedBytes) return listed;
      auto made = std::make_unique<Shared>();
      made->ends.reserve(listed.size());
      for (const std::string_view key : listed) {
        file_->AppendValue(section, Text(key, listed.form()), made->values);
        made->ends.push_back(static_cast<std::uint32_t>(made->values.size()));
      }
      bytes += made->values.size();
      if (shared_bytes_ + bytes > kSharedBytes) return listed;
      shared_bytes_ += bytes;
      made->keys = std::move(listed);
      shared = shared_kept_.emplace_back(std::move(made)).get();
      shared_[i].store(shared, std::memory_order_release);
    }
  }
  NameList copy(shared->keys.form());
  copy.Reserve(shared->keys.size());
  for (const std::string_view name : shared->keys) copy.Append(name);
  return copy;
}

void ReferenceFile::AppendValue(Text section, Text key, std::string& to) {
  const std::unique_lock<BriefLock> lock = Lock();
  file_->AppendValue(section, key, to);
}

std::optional<bool> ReferenceFile::Repeats(std::size_t i) const {
  const signed char known = repeats_[i].load(std::memory_order_relaxed);
  if (known < 0) return std::nullopt;
  return known == 1;
}

void ReferenceFile::LearnRepeats(std::size_t i, bool repeats) {
  repeats_[i].store(repeats ? 1 : 0, std::memory_order_relaxed);
}

ReferenceKeys::ReferenceKeys(ReferenceFile& reference, unsigned share)
    : reference_(reference), kept_budget_(share > 1 ? kKeptTogetherBytes / share : kKeptBytes) {}

const StringList& ReferenceKeys::Keys(std::size_t i) {
  if (const auto kept = kept_.find(i); kept != kept_.end()) return kept->second;
  StringList keys(reference_.ListKeys(i));
  std::size_t bytes = kListBytes;
  for (std::size_t k = 0; k < keys.size(); ++k) bytes += keys[k].size() + 20;
  if (kept_bytes_ + bytes <= kept_budget_) {
    kept_bytes_ += bytes;
    return kept_.emplace(i, std::move(keys)).first->second;
  }
  // Whether a list repeats a key is learnt only if a search needs it, as
  // finding out takes an index of the whole list; once learnt, it serves
  // every later listing of that section, in every pass.
  if (listed_)
    if (const std::optional<bool> found = listed_->RepeatsFound())
      if (!reference_.Repeats(listed_place_)) reference_.LearnRepeats(listed_place_, *found);
  StringList& listed = listed_.emplace(std::move(keys));
  listed_place_ = i;
  if (const std::optional<bool> repeats = reference_.Repeats(i)) listed.RepeatsKnown(*repeats);
  return listed;
}

}  // namespace kelvoran
