// The string-list search of the reconciler: a section's key names as one
// list, and which keys of a reference list and a language list each holds,
// letter case ignored, as the platform compares names. On Windows that is
// the system's comparison (CompareStringA under the user's locale, case
// ignored); elsewhere one name, one identity: between names from 8-bit
// files their Windows-1252 readings folded, wherever a file with a mark
// takes part their texts folded by Unicode's full case folding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "seam/name_list.h"
#include "seam/text_form.h"

namespace kelvoran {

struct Presence;

class StringList {
 public:
  explicit StringList(NameList names);
  ~StringList();
  StringList(StringList&&) noexcept;
  StringList& operator=(StringList&&) noexcept;

  TextForm form() const { return names_.form(); }
  std::size_t size() const { return names_.size(); }
  std::string_view operator[](std::size_t i) const { return names_[i]; }
  const NameList& names() const { return names_; }

  // Whether a name of the list's own form is in it.
  bool Contains(std::string_view name) const;
  // Whether any two names of the list are the same name, and whether
  // another name is the same as name i.
  bool AnyRepeated() const;
  bool Repeated(std::size_t i) const;
  // A list taken again from a file that has not changed repeats as it did:
  // it need not be searched for that again.
  void RepeatsKnown(bool any_repeated);
  // Whether the list repeats a name, once a search has had to find out
  // (or was told); nullopt before that.
  std::optional<bool> RepeatsFound() const;

 private:
  friend void FindPresence(const StringList& reference, const StringList& language, Presence& p);

  struct Search;  // the platform's, made at the first search
  Search& search() const;

  NameList names_;
  mutable std::unique_ptr<Search> search_;
};

// Which keys of each list the other list holds: each flag 1 or 0.
struct Presence {
  std::vector<char> in_language;   // per reference key
  std::vector<char> in_reference;  // per language key
};

// The places of the flags of a Presence that are 0, in order. Nearly all
// are 1 in a section kept in step, and these skip them eight at a time,
// where a loop asking each flag cost ten instructions a key.
class UnsetFlags {
 public:
  explicit UnsetFlags(const std::vector<char>& flags) : flags_(flags.data()), n_(flags.size()) {}

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::size_t;

    iterator() = default;
    iterator(const char* flags, std::size_t at, std::size_t n) : flags_(flags), at_(at), n_(n) {
      Settle();
    }
    std::size_t operator*() const { return at_; }
    iterator& operator++() {
      ++at_;
      Settle();
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    // On to the next flag that is 0, or to the end.
    void Settle() {
      // Thirty-two flags a step, then eight, then one by one.
      constexpr std::uint64_t kAllSet = 0x0101010101010101ull;
      const auto word = [this](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, flags_ + at, 8);
        return w;
      };
      while (n_ - at_ >= 32 && word(at_) == kAllSet && word(at_ + 8) == kAllSet &&
             word(at_ + 16) == kAllSet && word(at_ + 24) == kAllSet)
        at_ += 32;
      for (; n_ - at_ >= 8; at_ += 8) {
        const std::uint64_t w = word(at_);
        if (w == kAllSet) continue;
        if constexpr (std::endian::native == std::endian::little) {
          // The lowest 0 byte, which this finds exactly, is the first flag
          // unset; none, and the word's flags are all set.
          const std::uint64_t zero = (w - kAllSet) & ~w & 0x8080808080808080ull;
          if (zero == 0) continue;
          at_ += static_cast<std::size_t>(std::countr_zero(zero)) / 8;
          return;
        }
        break;
      }
      while (at_ < n_ && flags_[at_] != 0) ++at_;
    }
    const char* flags_ = nullptr;
    std::size_t at_ = 0, n_ = 0;
  };

  iterator begin() const { return {flags_, 0, n_}; }
  iterator end() const { return {flags_, n_, n_}; }

 private:
  const char* flags_;
  std::size_t n_;
};

// Into `p`, whatever it held: a pass reuses one from section to section,
// which keeps the flags' room.
void FindPresence(const StringList& reference, const StringList& language, Presence& p);

// Whether two names are the same name.
bool SameName(Text a, Text b);

}  // namespace kelvoran
