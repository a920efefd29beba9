// An ordered list of names (sections or keys), as a listing returns them.
// The names are views: into the file that was listed, which keeps them for
// as long as its handle lives, or into text that the list keeps itself, so
// that listing a section of tens of thousands of keys copies none of them.
// Names keep the order in which they were appended and are never sorted.
// The list knows how its names read (text_form.h).
#pragma once

#include <cstddef>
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
  void Append(std::string_view name) { names_.push_back(name); }
  void Reserve(std::size_t names) { names_.reserve(names); }
  // Keeps `text` with the list, where it stays put, and returns it.
  std::string_view Keep(std::string text) {
    kept_.push_back(std::make_unique<std::string>(std::move(text)));
    return *kept_.back();
  }

  TextForm form() const { return form_; }
  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  std::string_view operator[](std::size_t i) const { return names_[i]; }
  const std::string_view* data() const { return names_.data(); }

  using const_iterator = std::vector<std::string_view>::const_iterator;
  using iterator = const_iterator;
  const_iterator begin() const { return names_.begin(); }
  const_iterator end() const { return names_.end(); }

  // The same names, byte for byte; the form is not compared.
  bool operator==(const NameList& other) const { return names_ == other.names_; }

 private:
  TextForm form_ = TextForm::kEightBit;
  std::vector<std::string_view> names_;
  std::vector<std::unique_ptr<std::string>> kept_;
};

}  // namespace kelvoran
