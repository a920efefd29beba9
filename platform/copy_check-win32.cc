#include "platform/copy_check-win32.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/profile_functions-win32.h"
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

// The blanks the functions drop around a line, DOS's end-of-file mark
// among them.
std::string_view TrimLine(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == 0x1A; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// A file's text as the functions read it: its sections in order with their
// entries as they list them, and, one for one, the lines they never list.
struct ReadText {
  struct Section {
    std::wstring name;
    std::vector<std::wstring> entries;
  };
  TextEncoding encoding = TextEncoding::kEightBit;
  bool complete = true;
  bool ends_within_line = false;
  std::vector<Section> sections;
  std::vector<std::string> unlisted;  // decoded, without surrounding blanks
  std::size_t blank = 0;
};

// The text of a line (decoded) in wide characters, as the functions see it.
std::wstring WideLine(std::string_view line, TextEncoding encoding) {
  return encoding == TextEncoding::kEightBit ? WideFromCodePage(line) : WideFromUtf8(line);
}

// A line opens a section where it starts with '[' and holds a ']': its
// name is what lies between the '[' and the last ']', without blanks
// around it. A '[' alone opens none, as the functions read it.
std::optional<std::string_view> SectionName(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(1, close - 1);
}

ReadText Read(std::string_view bytes) {
  ReadText read;
  const DecodedText decoded = DecodeText(bytes);
  read.encoding = decoded.encoding;
  read.complete = decoded.complete;
  std::string_view text = decoded.text;
  read.ends_within_line = !text.empty() && text.back() != '\n';
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimLine(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) {
      ++read.blank;
      continue;
    }
    if (const std::optional<std::string_view> name = SectionName(line)) {
      read.sections.push_back({std::wstring(TrimBlanks(WideLine(*name, read.encoding))), {}});
      continue;
    }
    if (read.sections.empty() || line.front() == ';') {
      read.unlisted.emplace_back(line);
      continue;
    }
    const std::wstring wide = WideLine(line, read.encoding);
    const std::size_t equals = wide.find(L'=');
    std::wstring entry(TrimBlanks(std::wstring_view(wide).substr(0, equals)));
    if (equals != std::wstring::npos)
      entry.append(1, L'=').append(TrimBlanks(std::wstring_view(wide).substr(equals + 1)));
    read.sections.back().entries.push_back(std::move(entry));
  }
  return read;
}

// A line of the file in the code page, for a message.
std::string ShownLine(std::string_view line, TextEncoding encoding) {
  const std::string_view cut = line.substr(0, 60);
  return encoding == TextEncoding::kEightBit ? std::string(cut) : CodePageFromUtf8(cut);
}

std::string LineDifference(const ReadText& expected, const ReadText& copy) {
  if (!copy.complete) return "the copy does not decode to its end";
  if (copy.ends_within_line) return "the copy ends within a line";
  const auto [missing, _] = std::mismatch(expected.unlisted.begin(), expected.unlisted.end(),
                                          copy.unlisted.begin(), copy.unlisted.end());
  if (missing != expected.unlisted.end())
    return "the line \"" + ShownLine(*missing, copy.encoding) + "\" is missing from the copy";
  if (copy.unlisted.size() != expected.unlisted.size())
    return "the copy holds a line that the pass did not write";
  // The functions keep every blank line or none.
  if (copy.blank != 0 && copy.blank < expected.blank) return "the copy lost blank lines";
  return {};
}

}  // namespace

std::string CopyDifference(std::string_view original, std::string_view copy,
                           const std::vector<Edit>& edits) {
  const ReadText before = Read(original);
  const ReadText after = Read(copy);

  // The sections the pass should leave, in order: a change goes to the
  // first section of its name, and a write to a section not there adds it
  // at the end; a deletion alone never makes a section.
  struct Expected {
    Entry name;
    const std::vector<std::wstring>* entries = nullptr;  // those read, if any
    std::vector<const Edit*> changes;
  };
  std::vector<Expected> sections;
  std::unordered_map<std::wstring, std::size_t> first_of;
  for (const ReadText::Section& section : before.sections) {
    first_of.emplace(Fold(section.name), sections.size());
    sections.push_back({{section.name, false}, &section.entries, {}});
  }
  for (const Edit& edit : edits) {
    const std::wstring folded = Fold(edit.section);
    auto at = first_of.find(folded);
    if (at == first_of.end()) {
      if (!edit.value) continue;
      at = first_of.emplace(folded, sections.size()).first;
      sections.push_back({{edit.section, true}, nullptr, {}});
    }
    sections[at->second].changes.push_back(&edit);
  }

  const bool same_names = sections.size() == after.sections.size() &&
                          std::equal(sections.begin(), sections.end(), after.sections.begin(),
                                     [](const Expected& e, const ReadText::Section& s) {
                                       return ReadsBackAs(s.name, e.name);
                                     });
  if (!same_names) {
    std::vector<Entry> names;
    for (const Expected& section : sections) names.push_back(section.name);
    std::vector<std::wstring> actual;
    for (const ReadText::Section& section : after.sections) actual.push_back(section.name);
    std::string difference = Difference(std::move(names), std::move(actual),
                                        [](std::wstring_view name, const char* what) {
                                          return "section [" + Shown(name) + "] " + what;
                                        });
    return difference.empty() ? "the copy holds its sections in another order" : difference;
  }

  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Expected& section = sections[i];
    SectionModel model(section.changes);
    if (section.entries != nullptr)
      for (const std::wstring& entry : *section.entries) model.Add(entry);
    for (const Edit* edit : section.changes) model.Apply(*edit);
    std::string difference =
        Difference(std::move(model).Entries(), after.sections[i].entries,
                   [&](std::wstring_view name, const char* what) {
                     return "key " + Shown(name) + " of [" + Shown(section.name.text) + "] " + what;
                   });
    if (!difference.empty()) return difference;
  }
  return LineDifference(before, after);
}

}  // namespace kelvoran
