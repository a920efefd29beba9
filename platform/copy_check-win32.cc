#include "platform/copy_check-win32.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/file_handle-win32.h"
#include "platform/profile_functions-win32.h"
#include "platform/system_reason-win32.h"
#include "platform/wide_text-win32.h"
#include "text/text_encoding.h"

namespace kelvoran {

namespace {

std::string Shown(std::wstring_view name) { return CodePageFromWide(name); }

// An entry of the text a pass should leave, and whether the pass wrote it:
// a written entry may read back in the code page's form, in a file whose
// encoding lacks some of its characters.
struct Entry {
  std::wstring text;
  bool written = false;
};

// Whether an entry reads back as the one expected.
bool ReadsBackAs(const std::wstring& actual, const Entry& expected) {
  return actual == expected.text || (expected.written && actual == ThroughCodePage(expected.text));
}

// Compares what a section (or the list of sections) should hold with what
// it holds, in any order. Returns an empty string when they agree, and
// otherwise the first difference, told by `tell`.
template <class Tell>
std::string Difference(std::vector<Entry> expected, std::vector<std::wstring> actual, Tell&& tell) {
  // The functions keep the order and add at the end: mostly one walk does.
  if (expected.size() == actual.size() &&
      std::equal(actual.begin(), actual.end(), expected.begin(), ReadsBackAs))
    return {};
  std::sort(actual.begin(), actual.end());
  std::vector<std::wstring> wanted;
  wanted.reserve(expected.size());
  for (Entry& entry : expected) {
    if (entry.written && !std::binary_search(actual.begin(), actual.end(), entry.text))
      entry.text = ThroughCodePage(entry.text);
    wanted.push_back(std::move(entry.text));
  }
  std::sort(wanted.begin(), wanted.end());
  if (wanted == actual) return {};
  std::vector<std::wstring> missing, surplus;
  std::set_difference(wanted.begin(), wanted.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), wanted.begin(), wanted.end(),
                      std::back_inserter(surplus));
  if (!missing.empty()) {
    const std::wstring_view name = EntryName(missing.front());
    const std::wstring folded = Fold(name);
    const bool otherwise = std::any_of(surplus.begin(), surplus.end(), [&](const std::wstring& s) {
      return Fold(EntryName(s)) == folded;
    });
    return tell(name, otherwise ? "reads back otherwise than written" : "is missing");
  }
  return tell(EntryName(surplus.front()), "was not expected");
}

// A section's entries as a pass should leave them, changed as the
// functions change them: a write replaces the value of the first entry of
// its name, or adds one at the end; a deletion takes the first one away.
class SectionModel {
 public:
  // Only entries that one of `edits` can meet are looked up, and case
  // folding keeps a name's length, so the rest need no folding.
  explicit SectionModel(const std::vector<const Edit*>& edits) {
    for (const Edit* edit : edits) lengths_.insert(TrimBlanks(edit->key).size());
  }

  void Add(std::wstring entry) {
    const std::wstring_view name = EntryName(entry);
    if (lengths_.contains(name.size())) by_name_[Fold(name)].at.push_back(entries_.size());
    entries_.push_back({std::move(entry), false});
    alive_.push_back(true);
  }

  void Apply(const Edit& edit) {
    const std::wstring_view key = TrimBlanks(edit.key);
    Same& same = by_name_[Fold(key)];
    if (!edit.value) {
      if (same.next == same.at.size()) return;
      alive_[same.at[same.next++]] = false;
      return;
    }
    const std::wstring_view value = TrimBlanks(*edit.value);
    if (same.next < same.at.size()) {
      Entry& entry = entries_[same.at[same.next]];
      entry.text = std::wstring(EntryName(entry.text)) + L'=' + std::wstring(value);
      entry.written = true;
      return;
    }
    same.at.push_back(entries_.size());
    entries_.push_back({std::wstring(key) + L'=' + std::wstring(value), true});
    alive_.push_back(true);
  }

  std::vector<Entry> Entries() && {
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (alive_[i]) kept.push_back(std::move(entries_[i]));
    return kept;
  }

 private:
  // The entries of one name, in order; those before `next` are gone.
  struct Same {
    std::vector<std::size_t> at;
    std::size_t next = 0;
  };
  std::unordered_set<std::size_t> lengths_;
  std::vector<Entry> entries_;
  std::vector<bool> alive_;
  std::unordered_map<std::wstring, Same> by_name_;
};

std::string_view TrimLine(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// The copy's bytes, read as the file system holds them; nullopt with the
// system's reason kept when they cannot be read.
std::optional<std::string> BytesOf(const std::wstring& path) {
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string bytes;
  std::string chunk(1 << 16, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
      return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(chunk, 0, got);
  }
}

// A line of the file in the code page, for a message.
std::string ShownLine(std::string_view line, TextEncoding encoding) {
  const std::string_view cut = line.substr(0, 60);
  return encoding == TextEncoding::kEightBit ? std::string(cut) : CodePageFromUtf8(cut);
}

std::string LineDifference(const std::wstring& copy, const UnlistedLines& unlisted) {
  const std::optional<std::string> bytes = BytesOf(copy);
  if (!bytes) return "the copy cannot be read back: " + LastSystemReason();
  const DecodedText decoded = DecodeText(*bytes);
  if (!decoded.complete) return "the copy does not decode to its end";
  if (!decoded.text.empty() && decoded.text.back() != '\n') return "the copy ends within a line";
  const UnlistedLines now = UnlistedLinesOf(decoded.text);
  const auto [missing, _] = std::mismatch(unlisted.lines.begin(), unlisted.lines.end(),
                                          now.lines.begin(), now.lines.end());
  if (missing != unlisted.lines.end())
    return "the line \"" + ShownLine(*missing, decoded.encoding) + "\" is missing from the copy";
  if (now.lines.size() != unlisted.lines.size())
    return "the copy holds a line that the pass did not write";
  // The functions keep every blank line or none.
  if (now.blank != 0 && now.blank < unlisted.blank) return "the copy lost blank lines";
  return {};
}

}  // namespace

UnlistedLines UnlistedLinesOf(std::string_view text) {
  UnlistedLines unlisted;
  bool in_section = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimLine(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) {
      ++unlisted.blank;
      continue;
    }
    in_section = in_section || line.front() == '[';
    if (!in_section || line.front() == ';') unlisted.lines.emplace_back(line);
  }
  return unlisted;
}

std::string CopyDifference(const std::wstring& original, const std::wstring& copy,
                           const std::vector<Edit>& edits, const UnlistedLines& unlisted) {
  std::vector<std::wstring> before;
  if (!original.empty())
    before = SplitOwned(ReadGrowing(nullptr, nullptr, original, kListingStart, 2));
  std::unordered_set<std::wstring> held;
  for (const std::wstring& name : before) held.insert(Fold(name));

  // The changes of each section the pass touched, in order.
  std::vector<std::pair<std::wstring, std::vector<const Edit*>>> touched;
  std::unordered_map<std::wstring, std::size_t> touched_at;
  for (const Edit& edit : edits) {
    const auto [at, fresh] = touched_at.emplace(Fold(edit.section), touched.size());
    if (fresh) touched.emplace_back(edit.section, std::vector<const Edit*>());
    touched[at->second].second.push_back(&edit);
  }

  std::vector<Entry> sections;
  for (const std::wstring& name : before) sections.push_back({name, false});
  for (const auto& [name, changes] : touched) {
    // A deletion alone never makes a section.
    const bool writes = std::any_of(changes.begin(), changes.end(),
                                    [](const Edit* e) { return e->value.has_value(); });
    if (writes && !held.contains(Fold(name))) sections.push_back({name, true});
  }
  std::vector<Entry> distinct;
  std::unordered_set<std::wstring> seen;
  for (const Entry& section : sections)
    if (seen.insert(Fold(section.text)).second) distinct.push_back(section);

  std::string difference =
      Difference(sections, SplitOwned(ReadGrowing(nullptr, nullptr, copy, kListingStart, 2)),
                 [](std::wstring_view name, const char* what) {
                   return "section [" + Shown(name) + "] " + what;
                 });
  if (!difference.empty()) return difference;

  for (const Entry& section : distinct) {
    const std::wstring folded = Fold(section.text);
    const auto group = touched_at.find(folded);
    static const std::vector<const Edit*> kNoEdits;
    const std::vector<const Edit*>& changes =
        group != touched_at.end() ? touched[group->second].second : kNoEdits;
    SectionModel model(changes);
    if (held.contains(folded)) {
      const std::wstring listing = ReadSection(section.text, original);
      for (const std::wstring_view entry : Split(listing)) model.Add(std::wstring(entry));
    }
    for (const Edit* edit : changes) model.Apply(*edit);
    difference =
        Difference(std::move(model).Entries(), SplitOwned(ReadSection(section.text, copy)),
                   [&](std::wstring_view name, const char* what) {
                     return "key " + Shown(name) + " of [" + Shown(section.text) + "] " + what;
                   });
    if (!difference.empty()) return difference;
  }
  return LineDifference(copy, unlisted);
}

}  // namespace kelvoran
