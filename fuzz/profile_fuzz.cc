// Load, edit and save of the in-memory profile engine. The whole input is a
// file's bytes; the edits are chosen by integers taken from its end (as
// FuzzedDataProvider takes them), their names and values cut out of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_text.h"
#include "platform/text_encoding.h"

namespace {

#define EXPECT(condition)                                                          \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (false)

// Lines with their terminators (CR LF, LF or CR alone).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(text.substr(begin, i + 1 - begin));
    begin = i + 1;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

struct LineChange {
  std::size_t removed, added;
};

// How many lines of `before` are gone and how many are new in `after`, once
// the common head and tail are taken away: every other line survived.
LineChange Compare(std::string_view before, std::string_view after) {
  const auto b = Lines(before), a = Lines(after);
  std::size_t head = 0;
  while (head < b.size() && head < a.size() && b[head] == a[head]) ++head;
  std::size_t tail = 0;
  while (tail < b.size() - head && tail < a.size() - head &&
         b[b.size() - 1 - tail] == a[a.size() - 1 - tail])
    ++tail;
  return {b.size() - head - tail, a.size() - head - tail};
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

template <typename T>
const T& Pick(FuzzedDataProvider& choices, const std::vector<T>& from) {
  return from[choices.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)];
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
      profile.DeleteKey(section, Pick(choices, keys));
      EXPECT(profile.ListKeys(section).size() == keys.size() - 1);
      const LineChange change = Compare(before, profile.Text());
      EXPECT(change.removed == 1 && change.added == 0);
      continue;
    }
    const std::string key = !keys.empty() && choices.ConsumeBool()
                                ? Pick(choices, keys)
                                : ToFileText(decoded.encoding, Piece(choices, bytes));
    // Quoted as the reconciler writes it, so that blanks inside survive.
    const std::string value = ToFileText(decoded.encoding, WithoutLineEnds(Piece(choices, bytes)));
    const std::string written = "\"" + value + "\"";
    if (!ProfileText::WriteIsExpressible(section, key, written)) continue;
    profile.WriteValue(section, key, written);
    EXPECT(profile.ReadValue(section, key) == value);
    const bool had_key = profile.ListKeys(section).size() == keys.size();
    const LineChange change = Compare(before, profile.Text());
    // Replaced in place, inserted, or appended with its header (the old last
    // line then gaining a terminator).
    EXPECT(had_key ? change.removed <= 1 && change.added <= 1
                   : change.removed <= 1 && change.added <= 3 && change.added >= 1);
  }

  if (profile.Text() != decoded.text) EXPECT(profile.changed());
  // What a save writes reads back as the edited text.
  if (decoded.complete) {
    const DecodedText saved = DecodeText(EncodeText(decoded.encoding, profile.Text()));
    EXPECT(saved.complete && saved.encoding == decoded.encoding && saved.text == profile.Text());
  }
  return 0;
}
