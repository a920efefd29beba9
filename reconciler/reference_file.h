// The reference file for a whole run. It is never written, so it is read
// and parsed once and serves every language file, whose passes may run
// together: its document is reached by one pass at a time, and its section
// listing is taken once. Each pass keeps the section key lists it listed
// for its next language file while they stay small: a small reference is
// listed once a pass, while a large one's lists and their indexes would
// cost more memory than the file itself, so the rest is listed again for
// each language file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reconciler/brief_lock.h"
#include "seam/profile_store.h"
#include "seam/string_list.h"

namespace kelvoran {

class ReferenceFile {
 public:
  explicit ReferenceFile(std::unique_ptr<ProfileFile> file) : file_(std::move(file)) {}

  // The reference's section names in file order, each spelling once;
  // listed at the first call, and the same list from then on.
  const NameList& Sections();
  // The keys of Sections()[i], listed again, or copied from the listing
  // shared by the passes.
  NameList ListKeys(std::size_t i);
  // From now on, once Sections() is listed and before the passes that run
  // together start, listings are shared by them as far as they stay small,
  // each with its keys' values: a copy of the names' views costs a pass
  // less than a listing, and neither it nor a value shared waits for
  // another pass. Only from then on is the document reached under a lock:
  // passes one at a time, on one thread or handed on from thread to
  // thread, pay nothing for it.
  void ShareListings();
  // From now on, before passes over parts of one file start, the document
  // is reached under its lock, its listings not shared.
  void LockDocument() { locked_ = true; }
  // Appends the value of `key` in `section` to `to`, in the form of the
  // reference's names.
  void AppendValue(Text section, Text key, std::string& to);

  // The shared listing of Sections()[i], if there is one, and the value of
  // its key k, as Value reads it.
  struct Shared {
    NameList keys;
    std::string values;               // one after the other
    std::vector<std::uint32_t> ends;  // of each key's value
    std::string_view Value(std::size_t k) const {
      const std::uint32_t begin = k == 0 ? 0 : ends[k - 1];
      return std::string_view(values).substr(begin, ends[k] - begin);
    }
  };
  const Shared* SharedListing(std::size_t i) const {
    return shared_ ? shared_[i].load(std::memory_order_acquire) : nullptr;
  }

  // Whether the keys of Sections()[i] repeat a name, once some pass had to
  // find out; found once for the whole run.
  std::optional<bool> Repeats(std::size_t i) const;
  void LearnRepeats(std::size_t i, bool repeats);

 private:
  // The document's lock, once passes run together.
  std::unique_lock<BriefLock> Lock() {
    return shared_ || locked_ ? std::unique_lock<BriefLock>(mutex_) : std::unique_lock<BriefLock>();
  }

  BriefLock mutex_;  // the document's lookups keep caches of their own
  std::unique_ptr<ProfileFile> file_;
  std::optional<NameList> listing_, sections_;
  std::atomic<const NameList*> listed_{nullptr};  // sections_, once listed
  // By place in Sections(); -1: not known yet.
  std::unique_ptr<std::atomic<signed char>[]> repeats_;
  // By place in Sections(), each set once and never changed, when shared.
  std::unique_ptr<std::atomic<const Shared*>[]> shared_;
  std::vector<std::unique_ptr<const Shared>> shared_kept_;
  std::size_t shared_bytes_ = 0;
  bool locked_ = false;
};

// One pass's key lists of the reference, kept from one language file to
// the next; the searches that a list makes as it is searched are its own.
class ReferenceKeys {
 public:
  // `share`: how many passes keep lists at once; the memory the kept lists
  // may take is shared among them.
  explicit ReferenceKeys(ReferenceFile& reference, unsigned share = 1);

  const NameList& Sections() { return reference_.Sections(); }
  // The keys of Sections()[i]; valid until the next call.
  const StringList& Keys(std::size_t i);
  // Appends to `to` the value of key k of Sections()[i], `key` in
  // `section`: a shared one is copied from its listing, with no string of
  // its own.
  void AppendValue(std::size_t i, std::size_t k, Text section, Text key, std::string& to) {
    if (const ReferenceFile::Shared* shared = reference_.SharedListing(i))
      to += shared->Value(k);
    else
      reference_.AppendValue(section, key, to);
  }

 private:
  ReferenceFile& reference_;
  std::size_t kept_budget_;
  // By place in Sections(): the kept lists.
  std::unordered_map<std::size_t, StringList> kept_;
  std::size_t kept_bytes_ = 0;
  std::optional<StringList> listed_;  // the last list not kept
  std::size_t listed_place_ = 0;      // the place of its section
};

}  // namespace kelvoran
