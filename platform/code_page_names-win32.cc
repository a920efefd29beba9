#include "platform/code_page_names-win32.h"

#include "platform/profile_functions-win32.h"
#include "platform/wide_text-win32.h"

namespace kelvoran {

HandedOutNames::~HandedOutNames() {
  for (const char* name : registered_) names_.spellings_.erase(name);
}

std::wstring CodePageNames::WideName(std::string_view name) const {
  if (!spellings_.empty()) {
    const auto found = spellings_.find(name.data());
    if (found != spellings_.end() && found->second.size == name.size())
      return std::wstring(found->second.wide);
  }
  return WideFromCodePage(name);
}

NameList CodePageNames::Names(const std::wstring& listing, HandedOutNames& owner) {
  // Mostly the code page holds every name: one conversion of the whole
  // listing then serves, as a NUL stays a NUL in every code page.
  std::string whole = CodePageFromWide(listing);
  if (WideFromCodePage(whole) == listing) {
    NameList names;
    const std::string_view kept = names.Keep(std::move(whole));
    std::size_t start = 0;
    while (start < kept.size()) {
      std::size_t end = kept.find('\0', start);
      if (end == std::string_view::npos) end = kept.size();
      if (end > start) names.Append(kept.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
  const std::vector<std::wstring_view> wide = Split(listing);
  std::vector<std::string> narrow;
  narrow.reserve(wide.size());
  bool lossy = false;
  std::size_t bytes = 0;
  for (const std::wstring_view name : wide) {
    narrow.push_back(CodePageFromWide(name));
    lossy = lossy || WideFromCodePage(narrow.back()) != name;
    bytes += narrow.back().size();
  }
  std::string text;
  text.reserve(bytes);
  for (const std::string& name : narrow) text += name;
  NameList names;
  names.Reserve(narrow.size());
  std::string_view kept;
  HandedOutNames::KeptListing* keeper = nullptr;
  if (lossy) {
    owner.kept_.push_back(std::make_unique<HandedOutNames::KeptListing>(
        HandedOutNames::KeptListing{std::move(text), listing}));
    keeper = owner.kept_.back().get();
    kept = keeper->narrow;
  } else {
    kept = names.Keep(std::move(text));
  }
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    const std::string_view name = kept.substr(0, narrow[i].size());
    kept.remove_prefix(narrow[i].size());
    names.Append(name);
    if (keeper != nullptr && !name.empty() && WideFromCodePage(name) != wide[i]) {
      const std::wstring_view spelling(keeper->wide.data() + (wide[i].data() - listing.data()),
                                       wide[i].size());
      spellings_[name.data()] = {name.size(), spelling};
      owner.registered_.push_back(name.data());
    }
  }
  return names;
}

void CodePageNames::NoteValue(const std::string& narrow, const std::wstring& wide) {
  if (WideFromCodePage(narrow) == wide) {
    last_value_.clear();
    last_value_wide_.clear();
    return;
  }
  last_value_ = narrow;
  last_value_wide_ = wide;
}

std::wstring CodePageNames::WideValue(std::string_view value) const {
  if (!last_value_wide_.empty()) {
    if (value == last_value_) return last_value_wide_;
    const std::size_t n = value.size();
    if (n == last_value_.size() + 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front() && value.substr(1, n - 2) == last_value_) {
      const wchar_t quote = static_cast<wchar_t>(value.front());
      return quote + last_value_wide_ + quote;
    }
  }
  return WideFromCodePage(value);
}

}  // namespace kelvoran
