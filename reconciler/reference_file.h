// The reference file for a whole run. It is never written, so it is read
// and parsed once and serves every language file, whose passes may run
// together: its document is reached by one pass at a time, and its section
// listing is taken once. Each pass keeps the section key lists it listed
// for its next language file while they stay small: a small reference is
// listed once a pass, while a large one's lists and their indexes would
// cost more memory than the file itself, so the rest is listed again for
// each language file.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "seam/profile_store.h"
#include "seam/string_list.h"

namespace kelvoran {

class ReferenceFile {
 public:
  explicit ReferenceFile(std::unique_ptr<ProfileFile> file) : file_(std::move(file)) {}

  // The reference's section names in file order, each spelling once;
  // listed at the first call, and the same list from then on.
  const NameList& Sections();
  // The keys of Sections()[i], listed again.
  NameList ListKeys(std::size_t i);
  // In the form of the reference's names.
  std::string Value(Text section, Text key);

  // Whether the keys of Sections()[i] repeat a name, once some pass had to
  // find out; found once for the whole run.
  std::optional<bool> Repeats(std::size_t i);
  void LearnRepeats(std::size_t i, bool repeats);

 private:
  std::mutex mutex_;  // the document's lookups keep caches of their own
  std::unique_ptr<ProfileFile> file_;
  std::optional<NameList> listing_, sections_;
  std::vector<signed char> repeats_;  // by place in Sections(); -1: not known yet
};

// One pass's key lists of the reference, kept from one language file to
// the next; the searches that a list makes as it is searched are its own.
class ReferenceKeys {
 public:
  explicit ReferenceKeys(ReferenceFile& reference) : reference_(reference) {}

  const NameList& Sections() { return reference_.Sections(); }
  // The keys of Sections()[i]; valid until the next call.
  const StringList& Keys(std::size_t i);
  std::string Value(Text section, Text key) { return reference_.Value(section, key); }

 private:
  ReferenceFile& reference_;
  // By place in Sections(): the kept lists.
  std::unordered_map<std::size_t, StringList> kept_;
  std::size_t kept_bytes_ = 0;
  std::optional<StringList> listed_;  // the last list not kept
  std::size_t listed_place_ = 0;      // the place of its section
};

}  // namespace kelvoran
