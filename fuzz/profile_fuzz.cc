// Load, edit and save of the in-memory profile engine. The whole input is a
// file's bytes; the edits are chosen by integers taken from its end (as
// FuzzedDataProvider takes them), their names and values cut out of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_text.h"
#include "platform/profile/text_encoding.h"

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

// A copy of one listed name (sections and keys are listed by value).
template <typename List>
std::string Pick(FuzzedDataProvider& choices, const List& from) {
  return std::string(from[choices.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvoran;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Unchanged, a file comes back byte for byte.
  const DecodedText decoded = DecodeText(bytes);
  if (decoded.complete) EXPECT(EncodeText(decoded.encoding, decoded.text) == bytes);
  ProfileText profile(decoded.text);
  EXPECT(profile.Text() == decoded.text);
  EXPECT(!profile.changed());

  FuzzedDataProvider choices(data, size);
  const int edits = choices.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < edits; ++i) {
    const auto sections = profile.ListSections();
    // Names travel as the caller's text, the way the file handle passes them.
    const std::string section = !sections.empty() && choices.ConsumeBool()
                                    ? Pick(choices, sections)
                                    : ToFileText(decoded.encoding, Piece(choices, bytes));
    const auto keys = profile.ListKeys(section);
    const std::string before = profile.Text();

    if (choices.ConsumeBool()) {
      if (keys.empty()) continue;
      const std::string key = Pick(choices, keys);
      Trace("text", before);
      Trace("delete section", section);
      Trace("delete key", key);
      profile.DeleteKey(section, key);
      Trace("text after", profile.Text());
      EXPECT(profile.ListKeys(section).size() == keys.size() - 1);
      EXPECT(OneLineRemoved(before, profile.Text()));
      continue;
    }
    const std::string key = !keys.empty() && choices.ConsumeBool()
                                ? Pick(choices, keys)
                                : ToFileText(decoded.encoding, Piece(choices, bytes));
    // Quoted as the reconciler writes it, so that blanks inside survive.
    const std::string value = ToFileText(decoded.encoding, WithoutLineEnds(Piece(choices, bytes)));
    const std::string written = "\"" + value + "\"";
    if (!ProfileText::WriteIsExpressible(section, key, written)) continue;
    Trace("text", before);
    Trace("write section", section);
    Trace("write key", key);
    Trace("write value", written);
    profile.WriteValue(section, key, written);
    Trace("text after", profile.Text());
    EXPECT(profile.ReadValue(section, key) == value);
    EXPECT(LinesKept(before, profile.Text()));
  }

  if (profile.Text() != decoded.text) EXPECT(profile.changed());
  // The edited text, loaded again, means what the edited handle meant.
  const ProfileText reloaded(profile.Text());
  const auto sections = profile.ListSections();
  EXPECT(reloaded.ListSections() == sections);
  for (const auto& section : sections) {
    const auto keys = profile.ListKeys(section);
    EXPECT(reloaded.ListKeys(section) == keys);
    for (const auto& key : keys)
      EXPECT(reloaded.ReadValue(section, key) == profile.ReadValue(section, key));
  }
  // What a save writes reads back as the edited text.
  if (decoded.complete) {
    const DecodedText saved = DecodeText(EncodeText(decoded.encoding, profile.Text()));
    EXPECT(saved.complete && saved.encoding == decoded.encoding && saved.text == profile.Text());
  }
  return 0;
}
