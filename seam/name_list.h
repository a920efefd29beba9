// An ordered list of names (sections or keys), as a listing returns them.
// The names are views: into the file that was listed, which keeps them for
// as long as its handle lives, or into text that the list keeps itself, so
// that listing a section of tens of thousands of keys copies none of them.
// Names keep the order in which they were appended and are never sorted.
// The list knows how its names read (text_form.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seam/text_form.h"

namespace kelvoran {

class NameList {
 public:
  NameList() = default;
  explicit NameList(TextForm form) : form_(form) {}
  // A list whose names mostly lie in `text`, the listed file's: each of
  // those takes 8 bytes, its place in `text`, rather than a 16-byte view,
  // which for a file of short names was as much as its text.
  NameList(TextForm form, std::string_view text) : form_(form), text_(text) {}
  // A list that keeps its own copies of `names`.
  NameList(std::initializer_list<std::string_view> names) {
    std::string text;
    for (const std::string_view name : names) text.append(name);
    std::string_view kept = Keep(std::move(text));
    for (const std::string_view name : names) {
      Append(kept.substr(0, name.size()));
      kept.remove_prefix(name.size());
    }
  }
  NameList(NameList&&) noexcept = default;
  NameList& operator=(NameList&&) noexcept = default;

  // `name` must outlive the list: it lies in the listed file or in Keep().
  void Append(std::string_view name) { entries_.push_back(EntryOf(name)); }
  // A name that lies at `offset` in the list's text.
  void AppendAt(std::uint32_t offset, std::uint32_t length) {
    if (length == kElsewhere) return Append(text_.substr(offset, length));
    entries_.push_back({offset, length});
  }
  void Reserve(std::size_t names) { entries_.reserve(names); }

 private:
  struct Entry {
    // Left unset, so that room made for a run touches no memory: a section
    // of blank lines makes room for as many names, and lists none.
    Entry() {}  // not = default, which would clear it
    Entry(std::uint32_t at, std::uint32_t size) : offset(at), length(size) {}
    std::uint32_t offset, length;
  };

 public:
  // Appends the names of a listing of up to `most` of them in one go:
  // `fill` appends each through the Run it is given, which stores through
  // a plain pointer into room made beforehand, where appending them one
  // by one cost the listing of a section more than its walk.
  class Run {
   public:
    void AppendAt(std::uint32_t offset, std::uint32_t length) {
      *at_++ = length == kElsewhere ? list_.EntryOf(list_.text_.substr(offset, length))
                                    : Entry{offset, length};
    }
    void Append(std::string_view name) { *at_++ = list_.EntryOf(name); }

   private:
    friend class NameList;
    Run(NameList& list, Entry* at) : list_(list), at_(at) {}
    NameList& list_;
    Entry* at_;
  };
  template <class Fill>
  void AppendRun(std::size_t most, Fill&& fill) {
    const std::size_t was = entries_.size();
    entries_.resize(was + most);
    Run run(*this, entries_.data() + was);
    // Down to the names appended, should `fill` throw too.
    struct Trim {
      ~Trim() { entries.resize(static_cast<std::size_t>(run.at_ - entries.data())); }
      std::vector<Entry>& entries;
      const Run& run;
    } trim{entries_, run};
    fill(run);
  }
  // Keeps `text` with the list, where it stays put, and returns it. The
  // first text kept by a list made without one is where its names lie.
  std::string_view Keep(std::string text) {
    kept_.push_back(std::make_unique<std::string>(std::move(text)));
    const std::string_view kept = *kept_.back();
    if (text_.empty() && entries_.empty() && kept.size() < kElsewhere) text_ = kept;
    return kept;
  }

  TextForm form() const { return form_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::string_view operator[](std::size_t i) const { return Read()[i]; }

  // The names as plain pointers, for a loop that also stores bytes: such a
  // store may alias the list's members, which would be loaded again at
  // every step. Valid until the list changes.
  class Reader {
   public:
    std::string_view operator[](std::size_t i) const {
      const Entry e = entries_[i];
      if (e.length == kElsewhere) return elsewhere_[e.offset];
      return {text_ + e.offset, e.length};
    }
    // How many names from i on are the same bytes as those of `other` from
    // j on, pair by pair, up to `most`: for names of four bytes or more that
    // lie in their lists' texts, any other ending the run, which the caller
    // compares as it must. A side-by-side walk pairs most names this way; a
    // loop that calls nothing keeps what it reads in registers, and lengths
    // and words read from the places cost half of comparing the names' views.
    std::size_t SameBytesRun(std::size_t i, const Reader& other, std::size_t j,
                             std::size_t most) const {
      const Entry* const a = entries_ + i;
      const Entry* const b = other.entries_ + j;
      const char* const text = text_;
      const char* const other_text = other.text_;
      std::size_t k = 0;
      for (; k < most; ++k) {
        const std::uint32_t n = a[k].length;
        if (n != b[k].length || n < 4 || n == kElsewhere) break;
        const char* const pa = text + a[k].offset;
        const char* const pb = other_text + b[k].offset;
        if (n < 8) {
          if (Load<std::uint32_t>(pa) != Load<std::uint32_t>(pb) ||
              Load<std::uint32_t>(pa + n - 4) != Load<std::uint32_t>(pb + n - 4))
            break;
          continue;
        }
        // A key of up to 16 bytes, the usual one, is its first and last words.
        if (Load<std::uint64_t>(pa) != Load<std::uint64_t>(pb) ||
            Load<std::uint64_t>(pa + n - 8) != Load<std::uint64_t>(pb + n - 8))
          break;
        if (n > 16 && !SameMiddle(pa, pb, n)) break;
      }
      return k;
    }

   private:
    friend class NameList;
    // The words between the first and the last of two names of n bytes.
    static bool SameMiddle(const char* pa, const char* pb, std::uint32_t n) {
      for (std::uint32_t at = 8; at + 8 < n; at += 8)
        if (Load<std::uint64_t>(pa + at) != Load<std::uint64_t>(pb + at)) return false;
      return true;
    }
    template <class Word>
    static Word Load(const char* p) {
      Word w;
      std::memcpy(&w, p, sizeof w);
      return w;
    }
    Reader(const Entry* entries, const char* text, const std::string_view* elsewhere)
        : entries_(entries), text_(text), elsewhere_(elsewhere) {}
    const Entry* entries_;
    const char* text_;
    const std::string_view* elsewhere_;
  };
  Reader Read() const { return {entries_.data(), text_.data(), elsewhere_.data()}; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const NameList* list, std::size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++i_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const NameList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // The same names, byte for byte; the form is not compared.
  bool operator==(const NameList& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
      if ((*this)[i] != other[i]) return false;
    return true;
  }

 private:
  // A name outside the list's text, or too long for an entry: its view is
  // in `elsewhere_`, at the entry's offset.
  static constexpr std::uint32_t kElsewhere = UINT32_MAX;

  Entry EntryOf(std::string_view name) {
    // Compared as numbers: the name may lie in another array.
    const auto at = reinterpret_cast<std::uintptr_t>(name.data());
    const auto from = reinterpret_cast<std::uintptr_t>(text_.data());
    if (!text_.empty() && at >= from && at - from <= text_.size() && at - from < kElsewhere &&
        name.size() <= text_.size() - (at - from) && name.size() < kElsewhere)
      return {static_cast<std::uint32_t>(at - from), static_cast<std::uint32_t>(name.size())};
    elsewhere_.push_back(name);
    return {static_cast<std::uint32_t>(elsewhere_.size() - 1), kElsewhere};
  }

  TextForm form_ = TextForm::kEightBit;
  std::string_view text_;
  std::vector<Entry> entries_;
  std::vector<std::string_view> elsewhere_;
  std::vector<std::unique_ptr<std::string>> kept_;
};

}  // namespace kelvoran
