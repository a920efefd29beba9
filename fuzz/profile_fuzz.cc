// Load, edit and save of the in-memory profile engine, bytes in and bytes
// out. The whole input is a file's bytes (8-bit, or with a UTF-8 or UTF-16
// mark); the edits are chosen by integers taken from its end (as
// FuzzedDataProvider takes them), their names and values cut out of it and
// handed over as text of either form, or taken from the file's own
// listings: a name as listed can always be read, written and deleted.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/profile_document.h"
#include "text/text_encoding.h"

namespace {

#define EXPECT(condition)                                                          \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (false)

// The bytes that `before` and `after` share at their head and at their tail.
struct Shared {
  std::size_t head, tail;
};

Shared Compare(std::string_view before, std::string_view after) {
  const std::size_t most = std::min(before.size(), after.size());
  std::size_t head = 0;
  while (head < most && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < most - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  return {head, tail};
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// `after` is `before` without one whole line, terminator included. A line
// starts after any CR or LF. Where the removal leaves a lone CR right before
// an empty LF line, that CR gains an LF, so that the blank line stays one.
bool OneLineRemoved(std::string_view before, std::string_view after) {
  if (after.size() >= before.size()) return false;
  for (std::size_t at = 0; at < before.size(); ++at) {
    if (at > 0 && !IsLineEnd(before[at - 1])) continue;
    std::size_t end = before.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      end = before.size();
    } else {
      end += before.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    }
    std::string kept = std::string(before.substr(0, at)) + std::string(before.substr(end));
    if (kept == after) return true;
    if (at > 0 && before[at - 1] == '\r' && end < before.size() && before[end] == '\n') {
      kept.insert(at, "\n");
      if (kept == after) return true;
    }
  }
  return false;
}

// What `before` lost on the way to `after` lies inside one line: no line
// end of it is gone, every other byte is kept.
bool LinesKept(std::string_view before, std::string_view after) {
  const Shared shared = Compare(before, after);
  const std::string_view lost =
      before.substr(shared.head, before.size() - shared.head - shared.tail);
  return lost.find_first_of("\r\n") == std::string_view::npos;
}

std::string Piece(FuzzedDataProvider& choices, std::string_view bytes) {
  const std::size_t at = choices.ConsumeIntegralInRange<std::size_t>(0, bytes.size());
  const std::size_t length = choices.ConsumeIntegralInRange<std::size_t>(0, 12);
  return std::string(bytes.substr(at, length));
}

std::string WithoutLineEnds(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// Built with -DPROFILE_FUZZ_TRACE, the target tells each edit it makes: a
// finding then reads as a list of steps.
void Trace([[maybe_unused]] const char* what, [[maybe_unused]] std::string_view text) {
#ifdef PROFILE_FUZZ_TRACE
  std::fprintf(stderr, "%s: ", what);
  for (const char c : text) std::fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02x", c & 0xff);
  std::fprintf(stderr, "\n");
#endif
}

// A copy of one listed name.
std::string Pick(FuzzedDataProvider& choices, const kelvoran::NameList& from) {
  return std::string(from[choices.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)]);
}

// What the document would now write, or its bytes as read.
std::string BytesOf(const kelvoran::ProfileDocument& document, std::string_view original) {
  const auto changes = document.Changes();
  if (!changes) return std::string(original);
  std::string bytes;
  for (const std::string_view piece : *changes) bytes.append(piece);
  return bytes;
}

std::string DecodedOf(const kelvoran::ProfileDocument& document, std::string_view original) {
  return kelvoran::DecodeText(BytesOf(document, original)).text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvoran;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Unchanged, a file comes back byte for byte.
  const DecodedText decoded = DecodeText(bytes);
  if (decoded.complete) EXPECT(EncodeText(decoded.encoding, decoded.text) == bytes);
  ProfileDocument document{std::string(bytes)};
  EXPECT(!document.Changes());
  const TextForm form = document.form();

  FuzzedDataProvider choices(data, size);
  // A name of the caller's: a piece of the input, read as either form.
  std::vector<std::string> held;
  const auto caller_text = [&](std::string piece) {
    held.push_back(std::move(piece));
    return Text(held.back(), choices.ConsumeBool() ? TextForm::kUnicode : TextForm::kEightBit);
  };
  held.reserve(64);
  const int edits = choices.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < edits; ++i) {
    const NameList sections = document.ListSections();
    const bool listed_section = !sections.empty() && choices.ConsumeBool();
    held.push_back(listed_section ? Pick(choices, sections) : "");
    const Text section =
        listed_section ? Text(held.back(), form) : caller_text(Piece(choices, bytes));
    const NameList keys = document.ListKeys(section);
    if (listed_section) EXPECT(keys.form() == form);
    const std::string before = DecodedOf(document, bytes);

    if (choices.ConsumeBool()) {
      if (keys.empty()) continue;
      held.push_back(Pick(choices, keys));
      const Text key(held.back(), form);
      Trace("text", before);
      Trace("delete section", section.bytes);
      Trace("delete key", key.bytes);
      document.DeleteKey(section, key);
      Trace("text after", DecodedOf(document, bytes));
      EXPECT(document.ListKeys(section).size() == keys.size() - 1);
      EXPECT(OneLineRemoved(before, DecodedOf(document, bytes)));
      continue;
    }
    const bool listed_key = !keys.empty() && choices.ConsumeBool();
    held.push_back(listed_key ? Pick(choices, keys) : "");
    const Text key = listed_key ? Text(held.back(), form) : caller_text(Piece(choices, bytes));
    // Quoted as the reconciler writes it, so that blanks inside survive.
    const Text value = caller_text("\"" + WithoutLineEnds(Piece(choices, bytes)) + "\"");
    Trace("text", before);
    Trace("write section", section.bytes);
    Trace("write key", key.bytes);
    Trace("write value", value.bytes);
    if (!document.WriteValue(section, key, value)) continue;
    Trace("text after", DecodedOf(document, bytes));
    const std::string in_file = ToFileText(document.encoding(), value.bytes, value.form);
    EXPECT(document.ReadValue(section, key) == in_file.substr(1, in_file.size() - 2));
    EXPECT(LinesKept(before, DecodedOf(document, bytes)));
  }

  // The edited file, loaded again, means what the edited document meant.
  const std::string saved = BytesOf(document, bytes);
  if (!decoded.complete) return 0;  // such a file is never written
  const ProfileDocument reloaded(saved);
  EXPECT(reloaded.encoding() == document.encoding());
  const NameList sections = document.ListSections();
  EXPECT(reloaded.ListSections() == sections);
  for (const std::string_view section : sections) {
    const NameList keys = document.ListKeys(Text(section, form));
    EXPECT(reloaded.ListKeys(Text(section, form)) == keys);
    for (const std::string_view key : keys)
      EXPECT(reloaded.ReadValue(Text(section, form), Text(key, form)) ==
             document.ReadValue(Text(section, form), Text(key, form)));
  }
  return 0;
}
