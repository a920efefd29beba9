#include "engine/profile_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <new>
#include <span>
#include <unordered_map>

#include "engine/name_index.h"
#include "engine/profile_line.h"
#include "engine/tag_scan.h"
#include "engine/unicode_index.h"
#include "engine/walk_then_index.h"
#include "text/eight_bit_fold.h"
#include "text/text_encoding.h"
#include "text/unicode_fold.h"

namespace kelvoran {

namespace {

constexpr std::uint32_t kNone = FoldedIndex::kNone;
// A section this short is scanned, never given lookups: a step of eight
// tags.
constexpr std::uint32_t kFewLines = 8;
static_assert(UnicodeIndex::kNone == kNone);

}  // namespace

// The parsed document: its lines (document_memory.h), its sections, and the
// text of the lines added or changed.
struct ProfileText::Parsed {
  using Line = LineRecord;
  static constexpr std::uint16_t kNameUnknown = Line::kNameUnknown;

  struct Section {
    // What only a section searched or added to needs, made then: most
    // sections never are, and a file may hold a million of them.
    struct Lookups {
      std::vector<std::uint32_t> added;
      // Built once lookups have scanned the section often enough: only the
      // first section of a name is ever searched, and most sections are
      // searched a few times or never. A scan compares 16-bit tags,
      // thirty-two lines a step. Null until built: a section searched only by scans
      // needs no more than its tally of them.
      WalkThenIndex scans;
      std::unique_ptr<FoldedIndex> keys;
      std::unique_ptr<UnicodeIndex> unicode_keys;
      std::uint32_t last_entry = kNone;
      std::uint32_t entries = 0;  // how many keys the index is to hold, about
    };

    std::uint32_t header = kNone;
    // Its place in `lookups`, kNone until made: a plain number keeps the
    // record 8 bytes and lets the records grow by realloc. Until then the
    // section is as parsed, and its last entry and count are found from
    // its lines.
    std::uint32_t lookups = kNone;

    std::uint32_t Begin() const { return header + 1; }
  };
  static_assert(sizeof(Section) == 8);

  // The end of a section's lines as parsed, [Begin(), End()), those after
  // its header: the next parsed header, or the end of the parsed lines.
  // Every entry added to a section comes after every entry parsed, since
  // an addition goes after the last entry.
  std::uint32_t End(const Section& section) const {
    if (section.header >= parsed_lines) return section.Begin();  // one the document added
    const Section* const next = &section + 1;
    if (next < sections.data() + sections.size() && next->header < parsed_lines)
      return next->header;
    return parsed_lines;
  }

  // A section the document added with one entry, the line after its
  // header, and nothing else done to it yet, records only that in place
  // of its lookups: a file that lacked a million one-key sections gets
  // them without lookups.
  static constexpr std::uint32_t kOneEntry = kNone - 1;

  Section::Lookups& Lookup(Section& section) {
    if (section.lookups >= kOneEntry) MakeLookups(section);
    return *lookup_at[section.lookups];
  }
  [[gnu::noinline]] void MakeLookups(Section& section) {
    if (lookups.size() >= kOneEntry) throw std::bad_alloc();
    // The room for its place first, so that a failure leaves both as they were.
    if (lookup_at.size() == lookup_at.capacity())
      lookup_at.reserve(std::max<std::size_t>(16, 2 * lookup_at.size()));
    Section::Lookups& made = lookups.emplace_back();
    lookup_at.push_back(&made);
    if (section.lookups == kOneEntry) {
      made.added.push_back(section.Begin());
      made.last_entry = section.Begin();
      made.entries = 1;
      section.lookups = static_cast<std::uint32_t>(lookups.size() - 1);
      return;
    }
    const std::uint32_t begin = section.Begin(), end = End(section);
    // Lines that are neither headers nor entries are runs of one record:
    // the records are about as many as the entries, and the last entry is
    // one or two records back.
    made.entries = end - begin;
    for (std::uint32_t id = end; id > begin; --id)
      if (lines[id - 1].kind == LineKind::kEntry) {
        made.last_entry = id - 1;
        break;
      }
    section.lookups = static_cast<std::uint32_t>(lookups.size() - 1);
  }
  const std::vector<std::uint32_t>& Added(const Section& section) const {
    static const std::vector<std::uint32_t> none;
    return section.lookups < kOneEntry ? lookup_at[section.lookups]->added : none;
  }

  std::string original;
  // The text of new and changed lines, where it stays put: listings hand
  // out views of names, which must outlive later edits.
  // An owned line's `begin` is its block's number and its offset in it,
  // 16 bits each, or for a line of a block of its own (`far`) that
  // block's place: a pointer a line cost 8 bytes for each line added.
  static constexpr std::size_t kBlock = 64 << 10;
  std::vector<std::unique_ptr<char[]>> added_blocks, far_blocks;
  char* added_free = nullptr;
  std::size_t added_left = 0;
  RecordArray<Line> lines;
  // Per parsed line: the tag of its key (EightBitTag) if it is an entry
  // still there, else 0, which no key has. Lookups scan this rather than the
  // lines.
  RecordArray<std::uint16_t> key_tags;
  std::uint32_t parsed_lines = 0;
  // A line's length is where the next parsed line starts, less its
  // terminator, but for these: the lines added, by their place past the
  // parsed ones, and the parsed lines whose text was replaced (few).
  RecordArray<std::uint32_t> added_lengths;
  struct Replaced {
    const char* bytes;
    std::uint32_t length;
  };
  std::unordered_map<std::uint32_t, Replaced> replaced;
  RecordArray<Section> sections;
  // In blocks that stay put, without an allocation of each one's own.
  std::deque<Section::Lookups> lookups;
  // Each one's place: a lookup reaches it in one load, where the deque's
  // index takes a division.
  std::vector<Section::Lookups*> lookup_at;
  FoldedIndex section_names;  // name -> first section of that name
  // How the names' bytes read: what a Unicode lookup folds them from.
  TextForm form = TextForm::kEightBit;
  mutable std::unique_ptr<UnicodeIndex> unicode_sections;
  // The section found last, by its name's exact bytes: callers ask for the
  // same section many times in a row.
  mutable std::string last_section_name;
  mutable std::uint32_t last_section = kNone;
  // For a key written more than once in a section: the next entry of it.
  // By line, four bytes each once the first such key is found: a map's
  // node per repeat cost ten times as much.
  struct NextSameKey {
    std::uint32_t Of(std::uint32_t id) const { return id < next.size() ? next[id] : kNone; }
    void Set(std::uint32_t id, std::uint32_t to) {
      if (id >= next.size()) {
        if (to == kNone) return;
        next.resize(id + 1, kNone);
      }
      next[id] = to;
    }
    std::vector<std::uint32_t> next;
  } next_same_key;
  // The lines whose predecessor (kStep -1) or successor (+1) is not the
  // line beside them in the array: those beside a line added or removed.
  // An open-addressing table of line and neighbour, eight bytes a slot, at
  // most half of them used.
  template <int kStep>
  struct MovedLinks {
    static constexpr std::uint32_t kFree = kNone;
    struct Slot {
      std::uint32_t line = kFree, prev = kNone;
    };
    static std::size_t Home(std::uint32_t line) { return line * 2654435761u; }
    std::uint32_t Of(std::uint32_t line) const {
      if (count != 0)
        for (std::size_t i = Home(line) & mask;; i = (i + 1) & mask) {
          if (slots[i].line == line) return slots[i].prev;
          if (slots[i].line == kFree) break;
        }
      return line + kStep;  // kNone for the first line's predecessor
    }
    void Set(std::uint32_t line, std::uint32_t prev) {
      if (prev == line + kStep) return Erase(line);
      if (2 * (count + 1) > slots.size()) Grow();
      std::size_t i = Home(line) & mask;
      for (; slots[i].line != kFree; i = (i + 1) & mask)
        if (slots[i].line == line) {
          slots[i].prev = prev;
          return;
        }
      slots[i] = {line, prev};
      ++count;
    }
    // The neighbour of `line`, which then goes back to its default.
    std::uint32_t Take(std::uint32_t line) {
      const std::uint32_t was = Of(line);
      if (was != line + kStep) Erase(line);
      return was;
    }
    // Out of line, as is Grow: Set, without them, is small enough to be
    // inlined where lines are added, and its call cost what its probe did.
    [[gnu::noinline]] void Erase(std::uint32_t line) {
      if (count == 0) return;
      std::size_t hole = Home(line) & mask;
      for (; slots[hole].line != line; hole = (hole + 1) & mask)
        if (slots[hole].line == kFree) return;
      slots[hole].line = kFree;
      --count;
      // Pull back every later slot of the run that may now be unreachable.
      for (std::size_t i = (hole + 1) & mask; slots[i].line != kFree; i = (i + 1) & mask) {
        const std::size_t home = Home(slots[i].line) & mask;
        if (((i - home) & mask) >= ((i - hole) & mask)) {
          slots[hole] = slots[i];
          slots[i].line = kFree;
          hole = i;
        }
      }
    }
    [[gnu::noinline]] void Grow() {
      std::vector<Slot> old(slots.empty() ? 16 : 2 * slots.size());
      old.swap(slots);
      mask = slots.size() - 1;
      for (const Slot& s : old) {
        if (s.line == kFree) continue;
        std::size_t i = Home(s.line) & mask;
        while (slots[i].line != kFree) i = (i + 1) & mask;
        slots[i] = s;
      }
    }
    std::vector<Slot> slots;
    std::size_t mask = 0, count = 0;
  };
  MovedLinks<-1> moved_prev;
  // The tail has no successor, and no entry here.
  MovedLinks<+1> moved_next;
  std::uint32_t Next(std::uint32_t id) const { return id == tail ? kNone : moved_next.Of(id); }
  std::uint32_t head = kNone, tail = kNone;
  Terminator newline = Terminator::kCrLf;
  bool changed = false;
  // The parsed lines whose record an edit changed (their text, terminator
  // or next line), each once or more: every other parsed line still
  // stands where it was and is followed by the next one, so that the text
  // is written out as the spans between these rather than line by line.
  std::vector<std::uint32_t> touched;
  void Touch(std::uint32_t id) {
    if (id < parsed_lines) touched.push_back(id);
  }

  // The text of an added line, or of one put in the place of a parsed
  // line's (`replaced`).
  const char* OwnedBytes(const Line& line) const {
    if (line.far) return far_blocks[line.begin].get();
    return added_blocks[line.begin >> 16].get() + (line.begin & 0xFFFF);
  }
  const char* Bytes(std::uint32_t id) const {
    const Line& line = lines[id];
    if (!line.owned) return original.data() + line.begin;
    if (id < parsed_lines) return replaced.find(id)->second.bytes;
    return OwnedBytes(line);
  }
  // Where a parsed record ended in the original, its terminator included:
  // the next one's start, which a parsed line keeps whatever becomes of it.
  std::uint32_t ParsedEnd(std::uint32_t id) const {
    return id + 1 < parsed_lines ? lines[id + 1].begin
                                 : static_cast<std::uint32_t>(original.size());
  }
  std::uint32_t Length(std::uint32_t id) const {
    if (id >= parsed_lines) return added_lengths[id - parsed_lines];
    if (lines[id].owned) return replaced.find(id)->second.length;
    // The original terminator, which the record's may no longer be: no
    // line holds a CR or LF of its own.
    const std::uint32_t begin = lines[id].begin, end = ParsedEnd(id);
    const char* const text = original.data();
    std::uint32_t length = end - begin;
    if (length > 0 && text[end - 1] == '\n') {
      --length;
      if (length > 0 && text[end - 2] == '\r') --length;
    } else if (length > 0 && text[end - 1] == '\r') {
      --length;
    }
    return length;
  }
  std::string_view Content(std::uint32_t id) const { return {Bytes(id), Length(id)}; }
  LineShape Shape(std::uint32_t id) const { return Classify(Content(id)); }
  std::string_view Name(std::uint32_t id) const {
    const Line& line = lines[id];
    if (line.name_length == kNameUnknown) return Shape(id).name;
    return {Bytes(id) + line.name_begin, line.name_length};
  }
  // Name() of a line that is most likely a parsed entry whose record holds
  // its name's place, without a call: lookups ask it of every key they
  // compare or index.
  [[gnu::always_inline]] std::string_view KeyName(std::uint32_t id) const {
    const Line& line = lines[id];
    if (!line.owned && line.name_length != kNameUnknown) [[likely]]
      return {original.data() + line.begin + line.name_begin, line.name_length};
    return Name(id);
  }
  // The same for an added line, whose text is the document's own.
  std::string_view AddedName(std::uint32_t id) const {
    const Line& line = lines[id];
    if (line.name_length != kNameUnknown) [[likely]]
      return {OwnedBytes(line) + line.name_begin, line.name_length};
    return Name(id);
  }
  // Records the kind and the name's place of a line that starts at `start`.
  static void Describe(Line& line, const LineShape& shape, const char* start) {
    line.kind = shape.kind;
    line.name_begin = line.name_length = 0;
    if (shape.name.empty()) return;
    const std::size_t begin = shape.name.data() - start;
    if (begin < Line::kFarBegin && shape.name.size() < kNameUnknown) {
      line.name_begin = static_cast<std::uint8_t>(begin);
      line.name_length = static_cast<std::uint16_t>(shape.name.size());
    } else {
      line.name_length = kNameUnknown;
    }
  }
  // An entry's value as it stands: its '=' is the first past its key.
  std::string_view Value(std::uint32_t id) const {
    const Line& line = lines[id];
    if (line.name_length == kNameUnknown) return Shape(id).value;
    const std::string_view content = Content(id);
    // Most often the '=' follows the key at once.
    std::size_t equals = line.name_begin + line.name_length;
    if (equals >= content.size() || content[equals] != '=') equals = content.find('=', equals);
    return TrimBlanks(content.substr(equals + 1));
  }
  std::string_view SectionName(std::uint32_t section) const {
    return Name(sections[section].header);
  }
  // The named entries of a section that are still there, in file order:
  // the parsed ones with a tag, then the added ones.
  template <class Visit>
  void ForEachEntry(const Section& section, Visit&& visit) const {
    // A plain pointer: a visit's stores may alias the members.
    const std::uint16_t* const tags = key_tags.data();
    for (std::uint32_t id = section.Begin(), end = End(section); id < end; ++id)
      if (tags[id] != 0) visit(id);
    const std::uint32_t one = section.Begin();
    const std::span<const std::uint32_t> added =
        section.lookups == kOneEntry ? std::span(&one, 1) : std::span(Added(section));
    for (const std::uint32_t id : added) visit(id);
  }

  // Calls `visit` with each folded reading of a name of the document: one,
  // or two for a name of an 8-bit file whose bytes are valid UTF-8 too.
  template <class Visit>
  void ForEachReading(std::string_view name, Visit&& visit) const {
    visit(FoldedText(name, form));
    if (form != TextForm::kEightBit) return;
    if (std::string second = FoldedSecondReading(name); !second.empty()) visit(std::move(second));
  }
  void AddReadings(UnicodeIndex& index, std::string_view name, std::uint32_t id) const {
    ForEachReading(name, [&](std::string folded) { index.Add(std::move(folded), id); });
  }
  // The first id, in file order, that either reading of the query finds.
  static std::uint32_t First(const UnicodeIndex& index, const NameQuery& query) {
    const std::uint32_t first = index.First(std::string(query.folded));
    if (query.folded_second.empty()) return first;
    return std::min(first, index.First(std::string(query.folded_second)));
  }

  void Parse();
  // `index`: in the indexes of names, as the parse's sections are only
  // once it ends.
  std::uint32_t AddSection(std::uint32_t header, bool index = true);
  std::uint32_t FindSection(const NameQuery& name) const;
  void Index(Section& section);
  // Puts `id` at the end of the chain of the key whose first entry is
  // `first`, whose last entry so far `chain_end` knows.
  [[gnu::noinline]] void Chain(std::unordered_map<std::uint32_t, std::uint32_t>& chain_end,
                               std::uint32_t first, std::uint32_t id) {
    const auto end = chain_end.try_emplace(first, first).first;
    next_same_key.Set(end->second, id);
    end->second = id;
  }
  std::uint32_t FindEntry(std::uint32_t section, const NameQuery& key);
  std::uint32_t ScanParsed(const Section& section, std::string_view key) const;
  // A new entry, after `after`, in the indexes built so far.
  std::uint32_t AddEntry(Section& section, std::string_view key, std::string_view value,
                         std::uint32_t after);
  // Takes a deleted entry out of the indexes built so far.
  void Forget(Section& section, std::uint32_t id);
  // Keeps the text of a new or changed line, and after it the line's
  // terminator (in two bytes, whatever it is), so that lines added one
  // after the other are written as one piece while their terminators stay
  // as they were added. Sets the line's `begin` and `far`.
  void Add(std::string_view content, Terminator terminator, Line& line) {
    Add({content}, terminator, line);
  }
  // The same for a line made of `pieces`, such as `key`, "=", `value`;
  // gives its length.
  std::uint32_t Add(std::initializer_list<std::string_view> pieces, Terminator terminator,
                    Line& line) {
    std::size_t length = 0;
    for (const std::string_view piece : pieces) length += piece.size();
    if (length >= kMaxSize) throw std::bad_alloc();
    const std::size_t size = length + 2;
    const std::string_view ending = TerminatorBytes(terminator);
    char* at;
    if (size > kBlock / 4) {
      if (far_blocks.size() >= kNone) throw std::bad_alloc();
      line.far = true;
      line.begin = static_cast<std::uint32_t>(far_blocks.size());
      at = far_blocks.emplace_back(new char[size]).get();
    } else {
      if (size > added_left) {
        if (added_blocks.size() >= kNone >> 16) throw std::bad_alloc();
        added_free = added_blocks.emplace_back(new char[kBlock]).get();
        added_left = kBlock;
      }
      at = added_free;
      line.far = false;
      line.begin =
          static_cast<std::uint32_t>((added_blocks.size() - 1) << 16 | (kBlock - added_left));
      added_free += length + ending.size();
      added_left -= length + ending.size();
    }
    char* to = at;
    for (const std::string_view piece : pieces) {
      CopyShort(to, piece);
      to += piece.size();
    }
    to[0] = ending.empty() ? '\0' : ending[0];
    to[1] = ending.size() < 2 ? '\0' : ending[1];
    return static_cast<std::uint32_t>(length);
  }
  // The pieces of a line are mostly a few bytes: a copy in at most two
  // moves of a fixed size each rather than a call. No piece may come as a
  // null view to memcpy.
  static void CopyShort(char* to, std::string_view piece) {
    const char* const from = piece.data();
    const std::size_t n = piece.size();
    if (n >= 8) {
      if (n > 16) {
        std::memcpy(to, from, n);
      } else {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
      }
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  // A new line of `pieces` after `after`, of that kind, its name where
  // the caller made it (a write's lines are known to read back so).
  std::uint32_t NewLine(std::initializer_list<std::string_view> pieces, LineKind kind,
                        std::size_t name_begin, std::size_t name_length, std::uint32_t after);
  void Unlink(std::uint32_t id);
  void KeepApart(std::uint32_t id);
};

void ProfileText::Parsed::Parse() {
  const char* const data = original.data();
  const std::size_t size = original.size();
  lines.clear();
  key_tags.clear();
  if (size == 0) return;
  // New lines take the terminator of the first line that has one.
  if (const char* first = FindLineBreak(data, data + size); first != data + size)
    newline = TerminatorAt(first, data + size);
  // Lines end at LF, CR LF or a lone CR. A run of lines that are neither
  // headers nor entries (blank lines, comments) is one record: no operation
  // ever looks into one, and a file of them costs no more than its text.
  // The records are written through plain pointers, grown as push_back
  // grows them: a push_back a record reloaded the arrays' members. The
  // walk keeps them in locals, and hands them to the rare lines' way and
  // to growth in an `Out`, which they are copied back from: held there
  // throughout, they were stored and loaded again at every line.
  struct Out {
    Line* records;
    std::uint16_t* tags;
    std::size_t count, room;
  };
  Line* records = nullptr;
  std::uint16_t* tags = nullptr;
  std::size_t count = 0, room = 0;
  const auto through_out = [&](auto&& act) {
    Out out{records, tags, count, room};
    act(out);
    records = out.records;
    tags = out.tags;
    count = out.count;
    room = out.room;
  };
  const auto make_room = [this](Out& out) {
    if (out.count < out.room) return;
    lines.Resize(out.count);
    key_tags.Resize(out.count);
    if (out.count == lines.capacity()) lines.Reserve(out.count < 64 ? 64 : 2 * out.count);
    if (out.count == key_tags.capacity()) key_tags.Reserve(out.count < 64 ? 64 : 2 * out.count);
    out.room = std::min(lines.capacity(), key_tags.capacity());
    out.records = lines.data();
    out.tags = key_tags.data();
  };
  const char* const stop = data + size;
  const auto plain = [](LineKind kind) {
    return kind != LineKind::kHeader && kind != LineKind::kEntry;
  };
  // Any line but the usual entry, from `line` to its break at `brk`.
  const auto other_line = [&](Out& out, const char* line, const char* brk, const char* equals,
                              Terminator terminator) {
    const LineShape shape = ClassifyName(std::string_view(line, brk - line), equals);
    // The last record is a run of such lines when it is neither a header
    // nor an entry.
    if (plain(shape.kind) && out.count > 0 && plain(out.records[out.count - 1].kind)) {
      Line& run = out.records[out.count - 1];
      run.kind = LineKind::kOther;
      run.terminator = terminator;
      return;
    }
    make_room(out);
    const auto id = static_cast<std::uint32_t>(out.count);
    Line record;
    record.begin = static_cast<std::uint32_t>(line - data);
    record.terminator = terminator;
    Describe(record, shape, line);
    std::uint16_t tag = 0;
    if (shape.kind == LineKind::kHeader) {
      AddSection(id, false);
    } else if (shape.kind == LineKind::kEntry) {
      if (!shape.name.empty()) tag = EightBitTag(shape.name);
    }
    out.records[out.count] = record;
    out.tags[out.count] = tag;
    ++out.count;
  };
  // The lines walked by the candidates for their breaks, 64 bytes at a
  // time, as long as a line's '=' may be looked for sixteen bytes a step
  // without a check of each step against the end.
  const char* line = data;
  const char* block = data;
  for (; stop - block >= kFarFromEnd; block += 64) {
    for (std::uint64_t breaks = LineBreakCandidates(block); breaks != 0; breaks &= breaks - 1) {
      const char* const brk = block + std::countr_zero(breaks);
      Terminator terminator;
      const char* next;
      if (IsCrLf(brk)) {
        terminator = Terminator::kCrLf;
        next = brk + 2;
        breaks &= breaks - 1;  // none when the LF is the next block's
      } else if (*brk == '\n') {
        if (brk < line) continue;  // that of a CR LF that ended the last block
        terminator = Terminator::kLf;
        next = brk + 1;
      } else if (*brk == '\r') {
        terminator = Terminator::kCr;
        next = brk + 1;
      } else {
        continue;  // another byte of 0x08-0x0F
      }
      const auto length = static_cast<std::size_t>(brk - line);
      const std::size_t key = FirstEquals(line, length);
      // An entry whose key starts the line, its record made whole at once:
      // the general way (ClassifyName) kept the line's shape and record in
      // memory.
      std::size_t name = 0;
      if (key < length && key < kNameUnknown)
        name = UsualKey(line, key) ? key : LeadingKey(line, key);
      if (name != 0) {
        // The tag first: the record's stores might, for all the compiler
        // knows, change the bytes it reads.
        const std::uint16_t tag = EightBitTag(std::string_view(line, name));
        if (count == room) through_out(make_room);
        records[count] = Line{.begin = static_cast<std::uint32_t>(line - data),
                              .name_length = static_cast<std::uint16_t>(name),
                              .name_begin = 0,
                              .kind = LineKind::kEntry,
                              .terminator = terminator};
        tags[count] = tag;
        ++count;
      } else if (length == 0 && count != 0 && plain(records[count - 1].kind)) {
        // An empty line that continues a run, as the general way takes it.
        records[count - 1].kind = LineKind::kOther;
        records[count - 1].terminator = terminator;
      } else {
        const char* const equals = key < length ? line + key : nullptr;
        through_out([&](Out& out) { other_line(out, line, brk, equals, terminator); });
      }
      line = next;
    }
  }
  // The last lines, one search each, and the general way.
  while (line < stop) {
    const char* equals;
    const char* const brk = FindLineBreakAndEquals(line, stop, &equals);
    const Terminator terminator = TerminatorAt(brk, stop);
    // Out of line: a second copy in the parse left too little growth for the
    // compiler to inline the lookups that read names.
    struct Last {
      [[gnu::noinline]] static void Take(const decltype(other_line)& take, Out& out,
                                         const char* start, const char* brk, const char* equals,
                                         Terminator terminator) {
        take(out, start, brk, equals, terminator);
      }
    };
    through_out([&](Out& out) { Last::Take(other_line, out, line, brk, equals, terminator); });
    line = brk + TerminatorBytes(terminator).size();
  }
  lines.Resize(count);
  key_tags.Resize(count);
  parsed_lines = static_cast<std::uint32_t>(lines.size());
  // The sections are indexed once they are all known, in an index of
  // their number: growing it would hash the names it holds again.
  const auto section_count = static_cast<std::uint32_t>(sections.size());
  section_names.Reserve(section_count, section_count);
  for (std::uint32_t s = 0; s < section_count; ++s)
    if (const std::string_view name = SectionName(s); !name.empty())
      section_names.Insert(name, s, [this](std::uint32_t s) { return SectionName(s); });
  head = 0;
  tail = parsed_lines - 1;
}

std::uint32_t ProfileText::Parsed::AddSection(std::uint32_t header, bool index) {
  const auto section = static_cast<std::uint32_t>(sections.size());
  Section record;
  record.header = header;
  sections.push_back(record);
  const std::string_view name = index ? Name(header) : std::string_view();
  if (!name.empty()) {
    section_names.Insert(name, section, [this](std::uint32_t s) { return SectionName(s); });
    if (unicode_sections) AddReadings(*unicode_sections, name, section);
  }
  return section;
}

std::uint32_t ProfileText::Parsed::FindSection(const NameQuery& query) const {
  if (query.spelling.empty()) return kNone;
  if (query.unicode) {
    if (!unicode_sections) {
      unicode_sections = std::make_unique<UnicodeIndex>();
      for (std::uint32_t s = 0; s < sections.size(); ++s)
        if (const std::string_view name = SectionName(s); !name.empty())
          AddReadings(*unicode_sections, name, s);
    }
    return First(*unicode_sections, query);
  }
  const std::string_view name = query.spelling;
  if (last_section != kNone && name == last_section_name) return last_section;
  const std::uint32_t s =
      section_names.Find(name, [this](std::uint32_t s) { return SectionName(s); });
  // A section once found stays the first of its name: none is ever removed.
  if (s != kNone) {
    last_section_name.assign(name);
    last_section = s;
  }
  return s;
}

void ProfileText::Parsed::Index(Section& section) {
  Section::Lookups& l = Lookup(section);
  l.keys = std::make_unique<FoldedIndex>();
  FoldedIndex& keys = *l.keys;
  // Room for every entry, 8 bytes each: growing the index would hash the
  // names it holds again.
  keys.Reserve(l.entries, static_cast<std::uint32_t>(lines.size()));
  const auto name_of = [this](std::uint32_t id) { return KeyName(id); };
  // Last entry so far of each key written more than once, so that chaining
  // a repeated key costs the same as adding a new one. Out of line: most
  // sections repeat no key.
  std::unordered_map<std::uint32_t, std::uint32_t> chain_end;
  ForEachEntry(section, [&](std::uint32_t id) {
    const std::uint32_t first = keys.InsertReserved(KeyName(id), id, name_of);
    if (first != id) [[unlikely]]
      Chain(chain_end, first, id);
  });
}

std::uint32_t ProfileText::Parsed::FindEntry(std::uint32_t section, const NameQuery& query) {
  if (section == kNone || query.spelling.empty()) return kNone;
  Section& s = sections[section];
  // A section as parsed of a few lines is scanned in one step of the tag
  // scan, which no index would beat: it needs no lookups of its own, nor
  // a tally of its scans.
  if (s.lookups == kNone && !query.unicode && End(s) - s.Begin() <= kFewLines)
    return ScanParsed(s, query.spelling);
  Section::Lookups& l = Lookup(s);
  if (query.unicode) {
    if (!l.unicode_keys) {
      l.unicode_keys = std::make_unique<UnicodeIndex>();
      ForEachEntry(s, [&](std::uint32_t id) { AddReadings(*l.unicode_keys, Name(id), id); });
    }
    return First(*l.unicode_keys, query);
  }
  const std::string_view key = query.spelling;
  if (!l.keys && l.scans.MayStartWalk(l.entries)) {
    const std::uint32_t found = ScanParsed(s, key);
    if (found != kNone) {
      l.scans.Walked(found - s.Begin() + 1);
      return found;
    }
    l.scans.Walked(End(s) - s.Begin() + l.added.size());
    // Equal names share their folded first and last letters: two bytes of
    // each name settle most comparisons.
    const auto letter = [](char c) { return kLastFolded[static_cast<unsigned char>(c)]; };
    const unsigned char first = letter(key.front()), last = letter(key.back());
    for (const std::uint32_t id : l.added) {
      const std::string_view name = AddedName(id);
      if (!name.empty() && letter(name.back()) == last && letter(name.front()) == first &&
          SameEightBit(name, key))
        return id;
    }
    return kNone;
  }
  if (!l.keys) Index(s);
  return l.keys->Find(key, [this](std::uint32_t id) { return KeyName(id); });
}

std::uint32_t ProfileText::Parsed::AddEntry(Section& section, std::string_view key,
                                            std::string_view value, std::uint32_t after) {
  const std::uint32_t entry = NewLine({key, "=", value}, LineKind::kEntry, 0, key.size(), after);
  if (section.lookups == kNone && section.header >= parsed_lines && entry == section.Begin()) {
    section.lookups = kOneEntry;
    return entry;
  }
  Section::Lookups& l = Lookup(section);
  l.last_entry = entry;
  // Room for the few entries a section is usually given, at once.
  if (l.added.empty()) l.added.reserve(4);
  l.added.push_back(entry);
  ++l.entries;
  if (l.keys) {
    const auto name_of = [this](std::uint32_t id) { return KeyName(id); };
    const std::uint32_t first = l.keys->Insert(key, entry, name_of);
    // A key the section holds already, under another spelling that reads
    // as another text: the new entry ends that key's chain.
    if (first != entry) {
      std::uint32_t last = first;
      while (next_same_key.Of(last) != kNone) last = next_same_key.Of(last);
      next_same_key.Set(last, entry);
    }
  }
  // A section without parsed entries, one the document added, is indexed
  // at its second entry: its keys come one by one, each looked up first,
  // while the one-key sections of a large file need no index.
  if (!l.keys && End(section) == section.Begin() && l.added.size() == 2) Index(section);
  if (l.unicode_keys) AddReadings(*l.unicode_keys, key, entry);
  return entry;
}

void ProfileText::Parsed::Forget(Section& section, std::uint32_t id) {
  const std::string_view key = KeyName(id);
  Section::Lookups& l = Lookup(section);
  if (l.keys) {
    const auto name_of = [this](std::uint32_t line) { return KeyName(line); };
    const std::uint32_t after = next_same_key.Of(id);
    const std::uint32_t first = l.keys->Find(key, name_of);
    if (first == id) {
      if (after != kNone)
        l.keys->Replace(key, after, name_of);
      else
        l.keys->Erase(key, name_of);
    } else {
      // Not the first of its 8-bit name (a Unicode lookup found it): it
      // leaves the chain of that name.
      std::uint32_t before = first;
      while (before != kNone && next_same_key.Of(before) != id) before = next_same_key.Of(before);
      if (before != kNone) next_same_key.Set(before, after);
    }
    next_same_key.Set(id, kNone);
  }
  if (l.unicode_keys)
    ForEachReading(key, [&](const std::string& folded) { l.unicode_keys->Remove(folded, id); });
  if (id < parsed_lines)
    key_tags[id] = 0;
  else
    l.added.erase(std::find(l.added.begin(), l.added.end(), id));
}

std::uint32_t ProfileText::Parsed::ScanParsed(const Section& section, std::string_view key) const {
  const std::size_t found = FindTagged(
      key_tags.data(), section.Begin(), End(section), EightBitTag(key),
      [&](std::size_t id) { return SameEightBit(KeyName(static_cast<std::uint32_t>(id)), key); });
  return found == kNoTag ? kNone : static_cast<std::uint32_t>(found);
}

std::uint32_t ProfileText::Parsed::NewLine(std::initializer_list<std::string_view> pieces,
                                           LineKind kind, std::size_t name_begin,
                                           std::size_t name_length, std::uint32_t after) {
  Line line;
  const std::uint32_t length = Add(pieces, newline, line);
  line.owned = true;
  line.pristine = false;
  line.terminator = newline;
  const char* const text = OwnedBytes(line);
  LineShape shape;
  shape.kind = kind;
  shape.name = std::string_view(text + name_begin, name_length);
  Describe(line, shape, text);
  const auto id = static_cast<std::uint32_t>(lines.size());
  if (after == kNone) {  // an empty file
    head = tail = id;
  } else {
    // The file's last line may have no terminator; a line now follows it.
    Line& before = lines[after];
    if (before.terminator == Terminator::kNone) {
      before.terminator = newline;
      before.pristine = false;
    }
    Touch(after);
    const std::uint32_t next = after == tail ? kNone : moved_next.Take(after);
    if (next != kNone) {
      moved_prev.Set(next, id);
      moved_next.Set(id, next);
    } else {
      tail = id;
    }
    if (id != after + 1) moved_next.Set(after, id);
  }
  // A new line has no slot in the moved links yet.
  if (after != id - 1) moved_prev.Set(id, after);
  lines.push_back(line);
  added_lengths.push_back(length);
  if (newline == Terminator::kCr) KeepApart(id);
  changed = true;
  return id;
}

// A line ended by a lone CR and followed by an empty LF-ended line would
// read as one CR LF, and the blank line would be lost: such a line ends in
// CR LF instead.
void ProfileText::Parsed::KeepApart(std::uint32_t id) {
  if (id == kNone) return;
  Line& line = lines[id];
  if (line.terminator != Terminator::kCr || Next(id) == kNone) return;
  // The next record's first line, which is all of it unless it is a run.
  const std::uint32_t next = Next(id);
  if (Length(next) == 0 ? lines[next].terminator == Terminator::kLf : Bytes(next)[0] == '\n') {
    line.terminator = Terminator::kCrLf;
    line.pristine = false;
    Touch(id);
  }
}

void ProfileText::Parsed::Unlink(std::uint32_t id) {
  const std::uint32_t prev = moved_prev.Of(id), next = Next(id);
  if (prev == kNone)
    head = next;
  else if (next != kNone)
    moved_next.Set(prev, next);
  else
    moved_next.Erase(prev);  // the new tail
  if (next != kNone)
    moved_prev.Set(next, prev);
  else
    tail = prev;
  moved_prev.Erase(id);
  moved_next.Erase(id);
  if (prev != kNone) Touch(prev);
  KeepApart(prev);
  changed = true;
}

ProfileText::ProfileText(std::string text, TextForm form, DocumentMemory spare)
    : doc_(std::make_unique<Parsed>()) {
  doc_->original = std::move(text);
  doc_->form = form;
  doc_->lines = std::move(spare.lines);
  doc_->key_tags = std::move(spare.key_tags);
  // Past the offsets' reach the document stays empty; the file handle never
  // lets such a file be written.
  if (doc_->original.size() < kMaxSize) doc_->Parse();
}

ProfileText::ProfileText(std::string text, TextForm form, DocumentMemory spare,
                         const ProfileText& before)
    : ProfileText(std::move(text), form, std::move(spare)) {
  doc_->newline = before.doc_->newline;
}

bool ProfileText::HoldsSection(const NameQuery& section) const {
  return doc_->FindSection(section) != kNone;
}

std::size_t PartStart(std::string_view text, std::size_t from) {
  if (EncodingByMark(text) != TextEncoding::kEightBit) return std::string_view::npos;
  const char* const stop = text.data() + text.size();
  for (const char* at = text.data() + std::min(from, text.size());;) {
    const void* lf = std::memchr(at, '\n', stop - at);
    if (lf == nullptr) return std::string_view::npos;
    const char* const begin = static_cast<const char*>(lf) + 1;
    const char* const end = FindLineBreak(begin, stop);
    // A line not read to its end may yet hold a ']'.
    if (end == stop) return std::string_view::npos;
    if (Classify(std::string_view(begin, end - begin)).kind == LineKind::kHeader)
      return begin - text.data();
    at = begin;
  }
}

ProfileText::~ProfileText() = default;
ProfileText::ProfileText(ProfileText&&) noexcept = default;
ProfileText& ProfileText::operator=(ProfileText&&) noexcept = default;

NameList ProfileText::ListSections() const {
  NameList names(doc_->form, doc_->original);
  names.Reserve(doc_->sections.size());
  for (std::uint32_t s = 0; s < doc_->sections.size(); ++s) {
    const std::string_view name = doc_->SectionName(s);
    if (!name.empty()) names.Append(name);
  }
  return names;
}

NameList ProfileText::ListKeys(const NameQuery& section) const {
  NameList keys(doc_->form, doc_->original);
  const std::uint32_t s = doc_->FindSection(section);
  if (s == kNone) return keys;
  const Parsed& d = *doc_;
  const Parsed::Section& sec = d.sections[s];
  // The entries as parsed, then those added: at most the section's lines
  // as parsed and the added ones, however many the document removed.
  const std::uint32_t begin = sec.Begin(), end = d.End(sec);
  const std::uint32_t one = begin;
  const std::span<const std::uint32_t> added =
      sec.lookups == Parsed::kOneEntry ? std::span(&one, 1) : std::span(d.Added(sec));
  keys.AppendRun(end - begin + added.size(), [&](NameList::Run& run) {
    // Plain pointers: the run's stores may alias the members.
    const Parsed::Line* const lines = d.lines.data();
    const std::uint16_t* const tags = d.key_tags.data();
    const auto append = [&](std::uint32_t id) {
      const Parsed::Line& line = lines[id];
      if (!line.owned && line.name_length != Parsed::kNameUnknown)
        run.AppendAt(line.begin + line.name_begin, line.name_length);
      else
        run.Append(d.Name(id));
    };
    // Four lines a step: most runs of four are entries whose names lie in
    // the original at known places, listed with a test of each name's
    // length only. A parsed line owns its text only once replaced.
    const bool none_owned = d.replaced.empty();
    std::uint32_t id = begin;
    for (; none_owned && end - id >= 4; id += 4) {
      std::uint64_t four;
      std::memcpy(&four, tags + id, 8);
      constexpr std::uint64_t kLow = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
      const Parsed::Line* const l = lines + id;
      if (((four - kLow) & ~four & kHigh) == 0) {  // four entries
        const std::uint16_t n0 = l[0].name_length, n1 = l[1].name_length, n2 = l[2].name_length,
                            n3 = l[3].name_length;
        if (std::max({n0, n1, n2, n3}) != Parsed::kNameUnknown) {
          run.AppendAt(l[0].begin + l[0].name_begin, n0);
          run.AppendAt(l[1].begin + l[1].name_begin, n1);
          run.AppendAt(l[2].begin + l[2].name_begin, n2);
          run.AppendAt(l[3].begin + l[3].name_begin, n3);
          continue;
        }
      }
      for (std::uint32_t k = id; k < id + 4; ++k)
        if (tags[k] != 0) append(k);
    }
    for (; id < end; ++id)
      if (tags[id] != 0) append(id);
    for (const std::uint32_t added_id : added) append(added_id);
  });
  return keys;
}

std::string ProfileText::ReadValue(const NameQuery& section, const NameQuery& key) const {
  std::string value;
  AppendValue(section, key, value);
  return value;
}

void ProfileText::AppendValue(const NameQuery& section, const NameQuery& key,
                              std::string& to) const {
  const std::uint32_t id = doc_->FindEntry(doc_->FindSection(section), key);
  if (id != kNone) to += Unquoted(doc_->Value(id));
}

void ProfileText::WriteValue(const NameQuery& section, const NameQuery& key,
                             std::string_view value) {
  Parsed& d = *doc_;
  const std::uint32_t s = d.FindSection(section);
  if (s == kNone) {
    const std::uint32_t header = d.NewLine({"[", section.spelling, "]"}, LineKind::kHeader, 1,
                                           section.spelling.size(), d.tail);
    Parsed::Section& sec = d.sections[d.AddSection(header)];
    d.AddEntry(sec, key.spelling, value, header);
    return;
  }
  const std::uint32_t id = d.FindEntry(s, key);
  if (id == kNone) {
    Parsed::Section& sec = d.sections[s];
    const std::uint32_t last = d.Lookup(sec).last_entry;
    d.AddEntry(sec, key.spelling, value, last != kNone ? last : sec.header);
    return;
  }
  // Replace the value's bytes only; the key, its spacing and the
  // terminator stay as they were.
  Parsed::Line& line = d.lines[id];
  const std::string_view old = d.Content(id);
  const LineShape shape = Classify(old);
  const std::size_t begin = shape.value_offset, end = begin + shape.value.size();
  if (old.substr(begin, end - begin) == value) return;
  std::string content;
  content.reserve(old.size() - (end - begin) + value.size());
  content.append(old.substr(0, begin)).append(value).append(old.substr(end));
  const auto length = static_cast<std::uint32_t>(content.size());
  if (id < d.parsed_lines) {
    // The record keeps its original start, where the line before it ends.
    Parsed::Line placed;
    d.Add(content, line.terminator, placed);
    d.replaced[id] = {d.OwnedBytes(placed), length};
  } else {
    d.Add(content, line.terminator, line);
    d.added_lengths[id - d.parsed_lines] = length;
  }
  line.owned = true;
  line.pristine = false;
  d.Touch(id);
  d.changed = true;
}

bool ProfileText::DeleteKey(const NameQuery& section, const NameQuery& key) {
  Parsed& d = *doc_;
  const std::uint32_t s = d.FindSection(section);
  const std::uint32_t id = d.FindEntry(s, key);
  if (id == kNone) return false;
  Parsed::Section& sec = d.sections[s];
  d.Forget(sec, id);
  std::uint32_t& last_entry = d.Lookup(sec).last_entry;
  if (last_entry == id) {
    last_entry = kNone;
    for (std::uint32_t p = d.moved_prev.Of(id); p != sec.header; p = d.moved_prev.Of(p)) {
      if (d.lines[p].kind == LineKind::kEntry) {
        last_entry = p;
        break;
      }
    }
  }
  d.Unlink(id);
  return true;
}

bool ProfileText::changed() const { return doc_->changed; }

DocumentMemory ProfileText::Release() && {
  DocumentMemory memory{std::move(doc_->original), std::move(doc_->lines),
                        std::move(doc_->key_tags)};
  doc_.reset();
  return memory;
}

std::string_view ProfileText::OriginalText() const { return doc_->original; }

std::vector<std::string_view> ProfileText::Pieces() const {
  const Parsed& d = *doc_;
  std::vector<std::string_view> pieces;
  if (!d.changed) {
    if (!d.original.empty()) pieces.push_back(d.original);
    return pieces;
  }
  // Runs of untouched lines that still lie side by side in the original are
  // one piece.
  const std::string_view original = d.original;
  std::size_t run_begin = 0, run_end = 0;
  const char* added_end = nullptr;  // where the last piece of added lines ends
  const auto flush = [&] {
    if (run_end > run_begin) pieces.push_back(original.substr(run_begin, run_end - run_begin));
    run_begin = run_end = 0;
  };
  const auto extend = [&](std::size_t begin, std::size_t end) {
    added_end = nullptr;
    if (run_end != begin || run_end == run_begin) {
      flush();
      run_begin = begin;
    }
    run_end = end;
  };
  std::vector<std::uint32_t> touched = d.touched;
  std::sort(touched.begin(), touched.end());
  touched.push_back(d.parsed_lines);
  auto next_touched = touched.begin();
  for (std::uint32_t id = d.head; id != kNone; id = d.Next(id)) {
    if (id < d.parsed_lines) {
      // Untouched parsed lines up to the next touched one lie side by side
      // in the original, each followed by the next: one span.
      // The walk meets parsed lines in order, so the next touched one is
      // found by stepping on, never by a search from where it stood.
      next_touched =
          std::find_if(next_touched, touched.end(), [id](std::uint32_t t) { return t >= id; });
      if (*next_touched > id) {
        extend(d.lines[id].begin, d.ParsedEnd(*next_touched - 1));
        id = *next_touched - 1;
        continue;
      }
    }
    const Parsed::Line& line = d.lines[id];
    const std::string_view terminator = TerminatorBytes(line.terminator);
    if (line.pristine) {
      extend(line.begin, d.ParsedEnd(id));
      continue;
    }
    flush();
    const std::string_view content = d.Content(id);
    if (line.owned &&
        std::string_view(content.data() + content.size(), terminator.size()) == terminator) {
      const std::string_view whole(content.data(), content.size() + terminator.size());
      if (added_end == whole.data())
        pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + whole.size());
      else
        pieces.push_back(whole);
      added_end = whole.data() + whole.size();
      continue;
    }
    added_end = nullptr;
    pieces.push_back(content);
    if (!terminator.empty()) pieces.push_back(terminator);
  }
  flush();
  return pieces;
}

std::string ProfileText::WholeText() const {
  std::string text;
  const std::vector<std::string_view> pieces = Pieces();
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  text.reserve(size);
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

}  // namespace kelvoran
