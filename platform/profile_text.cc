/*
 * Holds an initialization file as a linked list of lines and edits it so that untouched lines keep
 * their exact bytes. Parse cuts the text into lines and records the first section of each name; a
 * lookup goes from there to the section's key index, which is built at first need, even by the
 * const ReadValue. Edits put new bytes into a second buffer that only grows and relink or repoint
 * lines, and Text walks the list to join both buffers. Lines and sections are numbered by their
 * place in vectors that never shrink, so a number outlives every edit, while a reference to a line
 * does not outlive an added one.
 */
#include "platform/profile_text.h"

#include <cstring>
#include <unordered_map>

#include "platform/folded_index.h"

namespace kelvoran {

namespace {

constexpr std::uint32_t kNone = FoldedIndex::kNone;

enum class LineKind : std::uint8_t { kHeader, kComment, kBlank, kEntry, kOther };
enum class Terminator : std::uint8_t { kNone, kLf, kCr, kCrLf };

std::string_view TerminatorBytes(Terminator t) {
  switch (t) {
    case Terminator::kLf:
      return "\n";
    case Terminator::kCr:
      return "\r";
    case Terminator::kCrLf:
      return "\r\n";
    case Terminator::kNone:
      break;
  }
  return {};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What one line is: its kind and, relative to the line, the span of a
// header's name or an entry's key, and of an entry's value as it stands
// (blanks trimmed, quotes kept).
struct LineShape {
  LineKind kind = LineKind::kOther;
  // Offsets rather than pointers, so a shape stays right when the buffer that holds its line moves
  // as it grows.
  std::size_t name_begin = 0, name_length = 0;
  std::size_t value_begin = 0, value_length = 0;
};

// Outer blanks are passed over but counted in the offsets: "  key = v " gives a name at 2 of
// length 3 and a value at 8 of length 1. Spacing can therefore be kept when only the value is
// replaced.
LineShape Classify(std::string_view line) {
  LineShape shape;
  std::size_t first = 0, end = line.size();
  while (first < end && IsBlank(line[first])) ++first;
  while (end > first && IsBlank(line[end - 1])) --end;
  if (first == end) {
    shape.kind = LineKind::kBlank;
    return shape;
  }
  const char lead = line[first];
  if (lead == ';') {
    shape.kind = LineKind::kComment;
    return shape;
  }
  if (lead == '[') {
    // The last ']' closes the header, so "[a]b]" is named "a]b" and whatever follows that bracket
    // is ignored. A '[' with no ']' falls through and may still be an entry.
    const void* close = memrchr(line.data() + first, ']', end - first);
    if (close != nullptr) {
      std::size_t b = first + 1, e = static_cast<const char*>(close) - line.data();
      while (b < e && IsBlank(line[b])) ++b;
      while (e > b && IsBlank(line[e - 1])) --e;
      shape.kind = LineKind::kHeader;
      shape.name_begin = b;
      shape.name_length = e - b;
      return shape;
    }
  }
  const void* eq = std::memchr(line.data() + first, '=', end - first);
  if (eq == nullptr) return shape;  // kOther
  const std::size_t at = static_cast<const char*>(eq) - line.data();
  std::size_t key_end = at;
  while (key_end > first && IsBlank(line[key_end - 1])) --key_end;
  std::size_t value_begin = at + 1;
  while (value_begin < end && IsBlank(line[value_begin])) ++value_begin;
  shape.kind = LineKind::kEntry;
  shape.name_begin = first;
  shape.name_length = key_end - first;
  shape.value_begin = value_begin;
  shape.value_length = end - value_begin;
  return shape;
}

// A single quote mark standing alone is both front and back of its text; the size test keeps it
// from being taken for a pair.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

struct ProfileText::Document {
  struct Line {
    std::size_t begin = 0;   // in `original` or, when owned, in `added`
    std::size_t length = 0;  // without the terminator
    LineShape shape;
    // File order is given by these links, not by the place in `lines`: added lines go to the
    // vector's end, and deleted ones stay in it unlinked.
    std::uint32_t prev = kNone, next = kNone;
    std::uint32_t section = kNone;        // kNone before the first header
    std::uint32_t next_same_key = kNone;  // the next entry of this key in its section
    Terminator terminator = Terminator::kNone;
    bool owned = false;
    // The line and its terminator still stand in `original` where they were.
    bool pristine = true;
  };

  struct Section {
    std::uint32_t header = kNone;
    // New keys are put after this line, so comments and blank lines that end a section stay below
    // them.
    std::uint32_t last_entry = kNone;
    // Built on the first lookup by key: only the first section of a name
    // is ever searched, and most sections never are.
    bool indexed = false;
    FoldedIndex keys{0};
  };

  std::string original;
  // Bytes of added and rewritten lines. Nothing is removed from it, so the offsets of earlier
  // lines hold even when a later rewrite leaves some bytes unused.
  std::string added;
  std::vector<Line> lines;
  std::vector<Section> sections;
  FoldedIndex section_names{0};  // name -> first section of that name
  std::uint32_t head = kNone, tail = kNone;
  // Used for added lines; CR LF stands when the text has no terminator to copy.
  Terminator newline = Terminator::kCrLf;
  bool changed = false;

  // The view of an owned line is good only until `added` next grows.
  std::string_view Content(const Line& line) const {
    return std::string_view(line.owned ? added : original).substr(line.begin, line.length);
  }
  std::string_view Name(std::uint32_t id) const {
    const Line& line = lines[id];
    return Content(line).substr(line.shape.name_begin, line.shape.name_length);
  }
  std::string_view RawValue(std::uint32_t id) const {
    const Line& line = lines[id];
    return Content(line).substr(line.shape.value_begin, line.shape.value_length);
  }
  std::string_view SectionName(std::uint32_t section) const {
    return Name(sections[section].header);
  }

  void Parse();
  void AddLineToSection(std::uint32_t id, std::uint32_t section);
  std::uint32_t FindSection(std::string_view name) const;
  void Index(Section& section);
  std::uint32_t FindEntry(std::uint32_t section, std::string_view key);
  std::uint32_t NewLine(std::string_view content, std::uint32_t after);
  void Unlink(std::uint32_t id);
  void TerminateIfLast(std::uint32_t id);
};

void ProfileText::Document::Parse() {
  const char* const data = original.data();
  const std::size_t size = original.size();
  // Lines end at LF, CR LF or a lone CR: keep the next of each in hand so
  // that every byte is searched once.
  const auto find = [&](char c, std::size_t from) {
    // A byte that does not occur again gives `size`, which is never below `pos` in the loop, so
    // the rest of the text is not searched for it a second time.
    const void* p = from < size ? std::memchr(data + from, c, size - from) : nullptr;
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - data) : size;
  };
  std::size_t next_lf = find('\n', 0), next_cr = find('\r', 0);
  lines.reserve(size / 32 + 1);
  std::uint32_t section = kNone;
  bool newline_known = false;
  for (std::size_t pos = 0; pos < size;) {
    // In "a=1\r\nb" the CR is at 3 and the LF at 4, so the first line has length 3 and the next
    // starts at 5. Both positions now lie behind and are searched anew; each gives 6, the size,
    // and "b" becomes a last line without terminator.
    if (next_lf < pos) next_lf = find('\n', pos);
    if (next_cr < pos) next_cr = find('\r', pos);
    Line line;
    line.begin = pos;
    std::size_t after;
    if (next_lf < next_cr) {
      line.length = next_lf - pos;
      line.terminator = Terminator::kLf;
      after = next_lf + 1;
    } else if (next_cr < size) {
      line.length = next_cr - pos;
      const bool crlf = next_cr + 1 < size && data[next_cr + 1] == '\n';
      line.terminator = crlf ? Terminator::kCrLf : Terminator::kCr;
      after = next_cr + (crlf ? 2 : 1);
    } else {
      line.length = size - pos;
      after = size;
    }
    // The first terminator found decides for added lines, also in a file that mixes them.
    if (!newline_known && line.terminator != Terminator::kNone) {
      newline = line.terminator;
      newline_known = true;
    }
    line.shape = Classify(std::string_view(data + pos, line.length));
    const auto id = static_cast<std::uint32_t>(lines.size());
    line.prev = id == 0 ? kNone : id - 1;
    // The line must be stored before the header branch, since Name(id) reads it from `lines`.
    lines.push_back(line);
    if (line.shape.kind == LineKind::kHeader) {
      section = static_cast<std::uint32_t>(sections.size());
      sections.push_back({});
      sections.back().header = id;
      // A later section of the same name is kept as text and listed, but gets no place in the
      // index, so lookups reach the first one. Headers without a name are left out too.
      if (line.shape.name_length > 0 && FindSection(Name(id)) == kNone)
        section_names.Insert(Name(id), section);
    }
    AddLineToSection(id, section);
    pos = after;
  }
  // Linked only now, as a line's successor is not known to exist while the line is being read.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    lines[i].next = static_cast<std::uint32_t>(i + 1);
  if (!lines.empty()) {
    head = 0;
    tail = static_cast<std::uint32_t>(lines.size() - 1);
  }
}

// Must be called in file order within a section, since the latest entry passed becomes
// `last_entry`. Entries before the first header are not tracked.
void ProfileText::Document::AddLineToSection(std::uint32_t id, std::uint32_t section) {
  lines[id].section = section;
  if (section != kNone && lines[id].shape.kind == LineKind::kEntry)
    sections[section].last_entry = id;
}

std::uint32_t ProfileText::Document::FindSection(std::string_view name) const {
  if (name.empty()) return kNone;
  return section_names.Find(name, [this](std::uint32_t s) { return SectionName(s); });
}

// Enters the first line of each key in the index and chains the repeats behind it through
// `next_same_key`. The chain lets DeleteKey bring the next repeat forward without another scan.
void ProfileText::Document::Index(Section& section) {
  section.indexed = true;
  const auto name_of = [this](std::uint32_t id) { return Name(id); };
  // Last entry so far of each key written more than once, so that chaining
  // a repeated key costs the same as adding a new one.
  std::unordered_map<std::uint32_t, std::uint32_t> chain_end;
  for (std::uint32_t id = lines[section.header].next;
       id != kNone && lines[id].shape.kind != LineKind::kHeader; id = lines[id].next) {
    Line& line = lines[id];
    if (line.shape.kind != LineKind::kEntry || line.shape.name_length == 0) continue;
    line.next_same_key = kNone;
    const std::uint32_t first = section.keys.Find(Name(id), name_of);
    if (first == kNone) {
      section.keys.Insert(Name(id), id);
      continue;
    }
    const auto it = chain_end.try_emplace(first, first).first;
    lines[it->second].next_same_key = id;
    it->second = id;
  }
}

// Takes the kNone of a failed FindSection, so the two calls can be nested without a check between
// them. With repeated keys it gives the first one still present.
std::uint32_t ProfileText::Document::FindEntry(std::uint32_t section, std::string_view key) {
  if (section == kNone || key.empty()) return kNone;
  Section& s = sections[section];
  if (!s.indexed) Index(s);
  return s.keys.Find(key, [this](std::uint32_t id) { return Name(id); });
}

// Gives the line a terminator when it is the file's last and has none, so
// that a line can follow it.
void ProfileText::Document::TerminateIfLast(std::uint32_t id) {
  Line& line = lines[id];
  if (line.terminator != Terminator::kNone) return;
  line.terminator = newline;
  line.pristine = false;
}

// Links a new line behind `after`, or starts the list when that is kNone. The caller still has to
// assign the section and enter the name in an index.
std::uint32_t ProfileText::Document::NewLine(std::string_view content, std::uint32_t after) {
  Line line;
  line.begin = added.size();
  line.length = content.size();
  added.append(content);
  line.owned = true;
  line.pristine = false;
  line.terminator = newline;
  line.shape = Classify(content);
  const auto id = static_cast<std::uint32_t>(lines.size());
  if (after == kNone) {  // an empty file
    head = tail = id;
  } else {
    // Without this, a line added to a file ending in "a=1" would run on in that same line.
    TerminateIfLast(after);
    line.prev = after;
    line.next = lines[after].next;
    if (line.next != kNone)
      lines[line.next].prev = id;
    else
      tail = id;
    // Done after `next` has been copied, which would otherwise be lost. The new line is stored
    // last, so its number equals the vector's size taken above.
    lines[after].next = id;
  }
  lines.push_back(line);
  changed = true;
  return id;
}

// The line keeps its own links and text; only its neighbours, or the head and tail, stop pointing
// to it. Indexes and `last_entry` are the caller's to correct beforehand.
void ProfileText::Document::Unlink(std::uint32_t id) {
  Line& line = lines[id];
  (line.prev != kNone ? lines[line.prev].next : head) = line.next;
  (line.next != kNone ? lines[line.next].prev : tail) = line.prev;
  changed = true;
}

// The text is moved into place before parsing, as the lines refer to it by offset.
ProfileText::ProfileText(std::string text) : doc_(std::make_unique<Document>()) {
  doc_->original = std::move(text);
  doc_->Parse();
}

ProfileText::~ProfileText() = default;
// A moved-from object has no document, so it may only be destroyed or assigned to.
ProfileText::ProfileText(ProfileText&&) noexcept = default;
ProfileText& ProfileText::operator=(ProfileText&&) noexcept = default;

// Every named header is listed in file order, so a name that occurs twice is given twice.
std::vector<std::string> ProfileText::ListSections() const {
  std::vector<std::string> names;
  for (const Document::Section& section : doc_->sections) {
    const std::string_view name = doc_->Name(section.header);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

// Walks the lines instead of the index, which keeps file order and gives repeated keys once for
// each entry. An unknown section gives an empty list.
std::vector<std::string> ProfileText::ListKeys(std::string_view section) const {
  std::vector<std::string> keys;
  const std::uint32_t s = doc_->FindSection(section);
  if (s == kNone) return keys;
  const auto& lines = doc_->lines;
  for (std::uint32_t id = lines[doc_->sections[s].header].next;
       id != kNone && lines[id].shape.kind != LineKind::kHeader; id = lines[id].next) {
    if (lines[id].shape.kind == LineKind::kEntry && lines[id].shape.name_length > 0)
      keys.emplace_back(doc_->Name(id));
  }
  return keys;
}

// An absent key and an empty value both give an empty string.
std::string ProfileText::ReadValue(std::string_view section, std::string_view key) const {
  const std::uint32_t id = doc_->FindEntry(doc_->FindSection(section), key);
  if (id == kNone) return {};
  return std::string(Unquoted(doc_->RawValue(id)));
}

// Builds the lines a write would produce and parses them again. A section " a" is refused because
// "[ a]" reads back as "a".
bool ProfileText::WriteIsExpressible(std::string_view section, std::string_view key,
                                     std::string_view value) {
  if (section.empty() || key.empty()) return false;
  for (const std::string_view text : {section, key, value})
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  // The lines the write may produce must read back as this section and key.
  const std::string header = "[" + std::string(section) + "]";
  const LineShape h = Classify(header);
  if (h.kind != LineKind::kHeader || header.substr(h.name_begin, h.name_length) != section)
    return false;
  // The key "a=b" is refused here, since "a=b=1" reads back as key "a"; a key starting with ';'
  // would turn the line into a comment.
  const std::string entry = std::string(key) + "=" + std::string(value);
  const LineShape e = Classify(entry);
  return e.kind == LineKind::kEntry && entry.substr(e.name_begin, e.name_length) == key;
}

// Adds a section, adds an entry or rewrites a value, whichever is the least change that does it.
// The arguments are not tested here; WriteIsExpressible is the test for them.
void ProfileText::WriteValue(std::string_view section, std::string_view key,
                             std::string_view value) {
  Document& d = *doc_;
  const std::uint32_t s = d.FindSection(section);
  if (s == kNone) {
    // A new section goes to the end of the file, and its entry straight behind its header.
    const std::uint32_t header = d.NewLine("[" + std::string(section) + "]", d.tail);
    const auto new_section = static_cast<std::uint32_t>(d.sections.size());
    d.sections.push_back({});
    d.sections.back().header = header;
    d.sections.back().indexed = true;  // empty so far: the index is complete
    d.lines[header].section = new_section;
    // Only after the section's header is set, because the index finds a section's name through
    // that header.
    d.section_names.Insert(d.Name(header), new_section);
    const std::uint32_t entry = d.NewLine(std::string(key) + "=" + std::string(value), header);
    d.AddLineToSection(entry, new_section);
    d.sections[new_section].keys.Insert(d.Name(entry), entry);
    return;
  }
  const std::uint32_t id = d.FindEntry(s, key);
  if (id == kNone) {
    // This reference survives NewLine, which adds to `lines` but not to `sections`.
    Document::Section& sec = d.sections[s];
    const std::uint32_t after = sec.last_entry != kNone ? sec.last_entry : sec.header;
    const std::uint32_t entry = d.NewLine(std::string(key) + "=" + std::string(value), after);
    d.AddLineToSection(entry, s);
    sec.keys.Insert(d.Name(entry), entry);
    return;
  }
  // Replace the value's bytes only; the key, its spacing and the
  // terminator stay as they were.
  Document::Line& line = d.lines[id];
  const std::string_view old = d.Content(line);
  std::size_t begin = line.shape.value_begin, end = begin + line.shape.value_length;
  // In "a=  " the trailing blanks are no part of the value, so begin and end are both 2 and
  // writing "x" gives "a=x  ".
  if (line.shape.value_length == 0) begin = end = old.find('=') + 1;
  // Compares the value with its quotes, as it stands in the line. An equal one leaves `changed`
  // alone, so Text can still return the original.
  if (old.substr(begin, end - begin) == value) return;
  // Composed apart because `old` may point into `added`, whose bytes can move when it is appended
  // to.
  std::string content;
  content.reserve(old.size() - (end - begin) + value.size());
  content.append(old.substr(0, begin)).append(value).append(old.substr(end));
  line.begin = d.added.size();
  line.length = content.size();
  line.owned = true;
  line.pristine = false;
  // Measured anew, since the value's length has changed and outer blanks in the new value are not
  // counted as part of it.
  line.shape = Classify(content);
  d.added.append(content);
  d.changed = true;
}

// Removes the first entry of the key and does nothing when there is none. If the key is repeated,
// the next entry becomes the one that is read.
void ProfileText::DeleteKey(std::string_view section, std::string_view key) {
  Document& d = *doc_;
  const std::uint32_t s = d.FindSection(section);
  const std::uint32_t id = d.FindEntry(s, key);
  if (id == kNone) return;
  Document::Section& sec = d.sections[s];
  const auto name_of = [&d](std::uint32_t line) { return d.Name(line); };
  // Read, like the names below, while the line is still in place; the index must point to a
  // remaining line before this one is unlinked.
  const std::uint32_t next = d.lines[id].next_same_key;
  if (next != kNone)
    sec.keys.Replace(d.Name(id), next, name_of);
  else
    sec.keys.Erase(d.Name(id), name_of);
  if (sec.last_entry == id) {
    sec.last_entry = kNone;
    // Going back from an entry always reaches its section's header, which ends the search. If no
    // entry is left, kNone makes the next write go right behind the header.
    for (std::uint32_t p = d.lines[id].prev; p != sec.header; p = d.lines[p].prev) {
      if (d.lines[p].shape.kind == LineKind::kEntry) {
        sec.last_entry = p;
        break;
      }
    }
  }
  d.Unlink(id);
}

// Stays true once set, even if later edits restore the first text.
bool ProfileText::changed() const { return doc_->changed; }

// Compares with the text as it was loaded, not with the edited state.
bool ProfileText::IsOriginal(std::string_view text) const { return text == doc_->original; }

std::string ProfileText::Text() const {
  const Document& d = *doc_;
  if (!d.changed) return d.original;
  std::string text;
  // An estimate only: `added` may hold bytes no longer used, and the terminators of added lines
  // are not in it.
  text.reserve(d.original.size() + d.added.size() + 64);
  // Runs of untouched lines that still lie side by side in the original are
  // copied in one piece.
  std::size_t run_begin = 0, run_end = 0;
  const auto flush = [&] {
    text.append(d.original, run_begin, run_end - run_begin);
    run_begin = run_end = 0;
  };
  for (std::uint32_t id = d.head; id != kNone; id = d.lines[id].next) {
    const Document::Line& line = d.lines[id];
    if (line.pristine) {
      const std::size_t end = line.begin + line.length + TerminatorBytes(line.terminator).size();
      // In "a=1\nb=2\nc=3\n" with the middle line deleted, the run ends at 4 but the next line
      // begins at 8, so bytes 0 to 4 are copied and a new run starts. An empty run also starts
      // anew here.
      if (run_end != line.begin || run_end == run_begin) {
        flush();
        run_begin = line.begin;
      }
      run_end = end;
      continue;
    }
    // The pending run precedes this line in the file, so it has to be written first.
    flush();
    text.append(d.Content(line)).append(TerminatorBytes(line.terminator));
  }
  // The last run has no changed line after it to write it out.
  flush();
  return text;
}

}  // namespace kelvoran
