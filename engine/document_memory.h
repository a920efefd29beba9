// The memory a parsed document is made of, so that one gone can hand it to
// the next: files are handled one after another, and memory already in use
// costs nothing to touch again, while fresh pages must be mapped and
// cleared.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/profile_line.h"

namespace kelvoran {

// One line of a document. The lines form a linked list over one array, so
// that inserting and removing lines costs the same wherever they are. A line
// records only where its bytes are, what kind it is and where its name is,
// in 8 bytes: a file's lines take about as much memory as its text or
// less. Offsets are 32-bit, so a document holds less than 4 GiB. A line's
// predecessor and successor are the lines beside it in the array unless
// the document records others (ProfileText): few lines ever have others,
// and a field for each cost 4 bytes a line.
struct LineRecord {
  static constexpr std::uint16_t kNameUnknown = UINT16_MAX;
  static constexpr std::uint8_t kFarBegin = UINT8_MAX;

  // In the original text, for a parsed line even once its text is replaced;
  // for an owned line, its block's number and its offset there, or its own
  // block's number when it is far.
  std::uint32_t begin = 0;
  // Where a header's name or an entry's key lies in the line, kept so that
  // listings and lookups need not classify the line again (kNameUnknown:
  // find it again, for a name too far in or too long for these fields).
  std::uint16_t name_length = kNameUnknown;
  std::uint8_t name_begin = 0;
  LineKind kind : 3 = LineKind::kOther;
  Terminator terminator : 2 = Terminator::kNone;
  bool owned : 1 = false;
  bool far : 1 = false;  // owned, in a block of its own (ProfileText)
  // The line and its terminator still stand in the original text where
  // they were.
  bool pristine : 1 = true;
};
static_assert(sizeof(LineRecord) == 8);

// An array of records that grows without existing twice: realloc hands a
// large block new pages or moves its pages, rather than copying it while
// the old one stays, as a vector does. Capacity never touched is never
// mapped.
template <class T>
class RecordArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  RecordArray() = default;
  ~RecordArray() { std::free(data_); }
  RecordArray(RecordArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  RecordArray& operator=(RecordArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void clear() { size_ = 0; }
  // Room for `n` records, grown as push_back grows it; records past size()
  // are the caller's to write before Resize counts them.
  void Reserve(std::size_t n) {
    if (n > capacity_) Grow(n);
  }
  void Resize(std::size_t n) { size_ = n; }
  void push_back(const T& record) {
    if (size_ == capacity_) {
      const T copy = record;  // it may lie in the array
      Grow(capacity_ < 64 ? 64 : 2 * capacity_);
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = record;
  }

 private:
  void Grow(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* grown = std::realloc(data_, n * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = n;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

struct DocumentMemory {
  std::string text;  // the file's bytes, then its decoded text
  RecordArray<LineRecord> lines;
  // Per parsed line: a 16-bit tag of its key, 0 for none.
  RecordArray<std::uint16_t> key_tags;

  // Keeps the larger of each buffer: the next file is likely as large as the
  // largest so far.
  void KeepLarger(DocumentMemory&& other) {
    Larger(text, other.text);
    Larger(lines, other.lines);
    Larger(key_tags, other.key_tags);
  }

 private:
  template <class Buffer>
  static void Larger(Buffer& kept, Buffer& offered) {
    if (offered.capacity() > kept.capacity()) kept = std::move(offered);
  }
};

}  // namespace kelvoran
