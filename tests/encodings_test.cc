// One name, one identity: a reference and a language file in every pair of
// encodings, with names outside ASCII and in other letter case. A
// translation must never look both missing and surplus.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "reconciler/change_log.h"
#include "reconciler/reconcile.h"
#include "tests/fake_store.h"
#include "text/utf8.h"
#include "text/windows_1252.h"

namespace kelvoran {
namespace {

enum class Encoding { kEightBit, kUtf8WithMark, kUtf16Le, kUtf16Be };
const Encoding kEncodings[] = {Encoding::kEightBit, Encoding::kUtf8WithMark, Encoding::kUtf16Le,
                               Encoding::kUtf16Be};
const char* const kEncodingNames[] = {"8-bit", "UTF-8", "UTF-16 LE", "UTF-16 BE"};

// UTF-8 text as Windows-1252, or nothing when a character has no form there.
std::optional<std::string> Windows1252(std::string_view utf8) {
  std::string out;
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    i += DecodeUtf8(utf8, i, cp);
    const int byte = ToWindows1252(cp);
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
  }
  return out;
}

// One line of text as a file of that encoding spells it: an 8-bit file in
// Windows-1252 where it can, in UTF-8 where not.
std::string Spelled(Encoding encoding, std::string_view utf8) {
  if (encoding == Encoding::kEightBit) return Windows1252(utf8).value_or(std::string(utf8));
  if (encoding == Encoding::kUtf8WithMark) return std::string(utf8);
  std::string out;
  std::uint32_t cp = 0;
  const auto unit = [&](std::uint32_t u) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += encoding == Encoding::kUtf16Le ? std::string{lo, hi} : std::string{hi, lo};
  };
  for (std::size_t i = 0; i < utf8.size();) {
    i += DecodeUtf8(utf8, i, cp);
    unit(cp);  // the texts here need no surrogate pairs
  }
  return out;
}

std::string File(Encoding encoding, const std::vector<std::string>& lines) {
  std::string bytes = encoding == Encoding::kUtf8WithMark ? "\xEF\xBB\xBF"
                      : encoding == Encoding::kUtf16Le    ? "\xFF\xFE"
                      : encoding == Encoding::kUtf16Be    ? "\xFE\xFF"
                                                          : "";
  for (const std::string& line : lines) bytes += Spelled(encoding, line + "\r\n");
  return bytes;
}

// How a file of that encoding hands a name to the log: its bytes from an
// 8-bit file, UTF-8 from a file with a mark.
std::string Listed(Encoding encoding, std::string_view utf8) {
  return encoding == Encoding::kEightBit ? Spelled(encoding, utf8) : std::string(utf8);
}

TEST(EncodingsTest, ATranslationIsFoundWhateverTheEncodings) {
  for (const Encoding reference : kEncodings) {
    for (const Encoding language : kEncodings) {
      const std::string pair = std::string(kEncodingNames[static_cast<int>(reference)]) +
                               " reference, " + kEncodingNames[static_cast<int>(language)] +
                               " language file";
      // Between two 8-bit files names compare as Windows-1252 bytes, and
      // UTF-8 bytes of Cyrillic letters are no case pairs there.
      const bool both_eight_bit =
          reference == Encoding::kEightBit && language == Encoding::kEightBit;
      FakeStore store;
      store.Put("/l/custom.lng",
                File(reference, {"[Größe]", "été=summer", "Größe=Size", "État=State",
                                 "ЖУРНАЛ=Journal", "Ж=Zhe", "new=Grüße €"}));
      store.Put("/l/x.lng",
                File(language, {"[GRÖSSE]", "été=traduction", "GRÖSSE=Taille", "état=Zustand",
                                "журнал=Zhurnal", "ж=zhe", "old=gone"}));
      ChangeLog log;
      ReferenceFile reference_file(store.Open("/l/custom.lng"));
      ReferenceKeys keys(reference_file);
      ReconcileFile(store, keys, "/l/x.lng", log);
      log.Save(store, "log");

      std::string expected_log = "\r\n### x.lng\r\n[" + Listed(reference, "Größe") + "]\r\n";
      std::vector<std::string> expected_lines = {"[GRÖSSE]", "été=traduction", "GRÖSSE=Taille",
                                                 "état=Zustand"};
      if (both_eight_bit) {
        expected_log += "  + " + Listed(reference, "ЖУРНАЛ") + "=\"Journal\"\r\n";
        expected_log += "  + " + Listed(reference, "Ж") + "=\"Zhe\"\r\n";
        expected_lines.insert(expected_lines.end(), {"ЖУРНАЛ=\"Journal\"", "Ж=\"Zhe\""});
      } else {
        expected_lines.insert(expected_lines.end(), {"журнал=Zhurnal", "ж=zhe"});
      }
      expected_log += "  + new=\"" + Listed(reference, "Grüße €") + "\"\r\n";
      expected_lines.push_back("new=\"Grüße €\"");
      if (both_eight_bit) {
        expected_log += "  - " + Listed(language, "журнал") + "\r\n";
        expected_log += "  - " + Listed(language, "ж") + "\r\n";
      }
      expected_log += "  - old\r\n";
      EXPECT_EQ(store.Get("log"), expected_log) << pair;
      // The new lines are in the language file's own encoding; an 8-bit
      // file gets Windows-1252 where every character has a form there.
      EXPECT_EQ(store.Get("/l/x.lng"), File(language, expected_lines)) << pair;
    }
  }
}

TEST(EncodingsTest, WindowsNamesThatAreValidUtf8ByAccident) {
  // Fuß² and 3×½ in Windows-1252 (DF B2, D7 BD) are valid UTF-8 as well:
  // an 8-bit name has both readings, and a marked file's text goes into an
  // 8-bit file in Windows-1252, as Windows writes it.
  const std::vector<std::string> names = {"[S]", "Fuß²=Square foot", "3×½=Three times half"};
  const std::vector<std::string> translated = {"[S]", "Fuß²=Quadratfuß", "3×½=Dreimal halb"};
  const struct {
    Encoding reference, language;
    std::vector<std::string> language_lines, expected_lines;
    std::string expected_log;
  } cases[] = {
      {Encoding::kUtf16Le, Encoding::kEightBit, translated, translated, ""},
      {Encoding::kUtf16Be, Encoding::kEightBit, translated, translated, ""},
      {Encoding::kEightBit, Encoding::kUtf8WithMark, translated, translated, ""},
      {Encoding::kUtf8WithMark, Encoding::kEightBit, translated, translated, ""},
      {Encoding::kUtf16Le,
       Encoding::kEightBit,
       {"[S]"},
       {"[S]", "Fuß²=\"Square foot\"", "3×½=\"Three times half\""},
       "[S]\r\n  + Fuß²=\"Square foot\"\r\n  + 3×½=\"Three times half\"\r\n"},
  };
  for (const auto& c : cases) {
    const std::string pair = std::string(kEncodingNames[static_cast<int>(c.reference)]) + " / " +
                             kEncodingNames[static_cast<int>(c.language)];
    FakeStore store;
    store.Put("/l/custom.lng", File(c.reference, names));
    store.Put("/l/de.lng", File(c.language, c.language_lines));
    // A second run finds what the first one wrote, under its own reading.
    for (const std::string& expected_changes : {c.expected_log, std::string()}) {
      ChangeLog log;
      ReferenceFile reference(store.Open("/l/custom.lng"));
      ReferenceKeys keys(reference);
      ReconcileFile(store, keys, "/l/de.lng", log);
      log.Save(store, "log");
      EXPECT_EQ(store.Get("log"), "\r\n### de.lng\r\n" + expected_changes) << pair;
      EXPECT_EQ(store.Get("/l/de.lng"), File(c.language, c.expected_lines)) << pair;
    }
  }
}

TEST(EncodingsTest, ANameAsListedCanAlwaysBeDeleted) {
  // A byte that is not UTF-8 in a file with a UTF-8 mark reads as its
  // Windows-1252 letter: listed so, and deleted by that spelling.
  FakeStore store;
  store.Put("/l/custom.lng", "[S]\r\nk=v\r\n");
  store.Put("/l/x.lng", "\xEF\xBB\xBF[S]\r\nk\xE9=old\r\nk=v\r\n");
  ChangeLog log;
  ReferenceFile reference(store.Open("/l/custom.lng"));
  ReferenceKeys keys(reference);
  ReconcileFile(store, keys, "/l/x.lng", log);
  EXPECT_EQ(store.Get("/l/x.lng"), "\xEF\xBB\xBF[S]\r\nk=v\r\n");
  log.Save(store, "log");
  EXPECT_EQ(store.Get("log"), "\r\n### x.lng\r\n[S]\r\n  - k\xE9\r\n");
}

}  // namespace
}  // namespace kelvoran
