#include "text/text_encoding.h"

#include <gtest/gtest.h>

#include "engine/profile_text.h"

namespace kelvoran {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(TextEncodingTest, DecodesByTheMark) {
  const struct {
    std::string bytes;
    TextEncoding encoding;
    std::string text;
    bool complete;
  } cases[] = {
      {"[A]\r\n", TextEncoding::kEightBit, "[A]\r\n", true},
      {"\xEF\xBB\xBF[A]", TextEncoding::kUtf8WithMark, "[A]", true},
      {Bytes({0xFF, 0xFE, '[', 0, 'A', 0, ']', 0}), TextEncoding::kUtf16LittleEndian, "[A]", true},
      {Bytes({0xFE, 0xFF, 0, '[', 0, 0xE9}), TextEncoding::kUtf16BigEndian, "[\xC3\xA9", true},
      {Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), TextEncoding::kUtf16LittleEndian,
       "\xF0\x9F\x98\x80", true},  // a surrogate pair
      {Bytes({0xFF, 0xFE, 'a', 0, 'b'}), TextEncoding::kUtf16LittleEndian, "a", false},  // odd
      {Bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xDC, 'b', 0}), TextEncoding::kUtf16LittleEndian, "a",
       false},  // a lone low surrogate
      {Bytes({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8}), TextEncoding::kUtf16LittleEndian, "a", false},
      {Bytes({0xFF, 0xFE, 0, 0}), TextEncoding::kUtf16LittleEndian, std::string(1, '\0'), true},
  };
  for (const auto& c : cases) {
    const DecodedText decoded = DecodeText(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.complete, c.complete);
    if (c.complete) {
      EXPECT_EQ(EncodeText(decoded.encoding, decoded.text), c.bytes);
    }
  }
}

TEST(TextEncodingTest, UnmarkedUtf16IsToldWhateverItsFirstLine) {
  const auto le = [](std::u16string_view text) {
    std::string out;
    for (const char16_t u : text) out += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return out;
  };
  const auto be = [](std::u16string_view text) {
    std::string out;
    for (const char16_t u : text) out += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    return out;
  };
  // Cyrillic throughout, but for the structure of the format.
  const std::u16string cyrillic = u"[\u041C\u0435\u043D\u044E]\r\n\u041A=\u0414\u0430\r\n";
  const struct {
    std::string bytes;
    bool utf16;
  } cases[] = {
      {Bytes({'[', 0, 'S', 0, ']', 0, '\r', 0, '\n', 0, 'k', 0}), true},  // little-endian
      {Bytes({0, '[', 0, 'S', 0, ']', 0, '\r', 0, '\n', 0, 'k'}), true},  // big-endian
      {Bytes({'k', 0, '=', 0}), true},                                    // no line end
      {"[S]\r\nk=v\r\n", false},
      {std::string(64, '\0'), false},                        // NUL bytes are ordinary bytes
      {std::string("[S]\r\nk=a\0b\r\n", 12), false},         // and so is one in a value
      {Bytes({'a', 0}), false},                              // one character tells nothing
      {Bytes({'[', 0, 'S', 0, ']', 'x', '\r', 0}), true},    // a character above U+00FF
      {Bytes({'[', 0, 'S', 0, '\n', 'x', 'y', 'z'}), true},  // breaks off
      {le(u"\r\n[S]\r\nk=v\r\n"), true},                     // a blank first line
      {be(u"\r\n[S]\r\nk=v\r\n"), true},
      {le(u";\n[S]\r\n"), true},  // a first line of one character
      {le(cyrillic), true},       // characters above U+00FF
      {be(cyrillic), true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeUtf16WithoutMark(c.bytes), c.utf16) << c.bytes;
  // Bytes of no text hold NUL too, and a unit that looks like a line break.
  std::string noise;
  std::uint32_t state = 1;
  for (int i = 0; i < 1 << 20; ++i)
    noise += static_cast<char>((state = state * 1103515245 + 12345) >> 23);
  EXPECT_FALSE(LooksLikeUtf16WithoutMark(noise));
}

TEST(TextEncodingTest, CallerTextInTheFilesEncoding) {
  const TextForm eight = TextForm::kEightBit, unicode = TextForm::kUnicode;
  const TextEncoding plain = TextEncoding::kEightBit, marked = TextEncoding::kUtf8WithMark;
  const struct {
    TextEncoding encoding;
    std::string text;
    TextForm form;
    std::string in_file;
  } cases[] = {
      {plain, "Gr\xFC\xDF", eight, "Gr\xFC\xDF"},  // 8-bit into 8-bit: the bytes
      {plain,
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       unicode,
       "Gr\xF6\xDF"
       "e"},                                                 // Windows-1252 if it can
      {plain, "\xD0\x96", unicode, "\xD0\x96"},              // Ж has no 8-bit form: UTF-8
      {plain, "\xC3\x83\xC2\xA9", unicode, "\xC3\xA9"},      // Ã© reads back so too, in 1252
      {plain, "Fu\xC3\x9F\xC2\xB2", unicode, "Fu\xDF\xB2"},  // valid UTF-8 by accident
      {marked, "Gr\xC3\xBC\xC3\x9F", eight,
       "Gr\xC3\x83\xC2\xBC\xC3\x83\xC5\xB8"},  // 8-bit text is Windows-1252, as Windows converts it
      {TextEncoding::kUtf16LittleEndian, "Gr\xFC\xDF \x80", eight,
       "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},                          // else Windows-1252
      {marked, "\xC0\xAF", eight, "\xC3\x80\xC2\xAF"},              // an overlong form is no UTF-8
      {marked, "\xC3\xA9\xE9", unicode, "\xC3\xA9\xC3\xA9"},        // a stray byte in UTF-8: 1252
      {marked, "\xC3\xA9\xE9", eight, "\xC3\x83\xC2\xA9\xC3\xA9"},  // 8-bit: all or nothing
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToFileText(c.encoding, c.text, c.form), c.in_file) << c.text;
}

TEST(TextEncodingTest, MarkedFilesRoundTripThroughEdits) {
  // The mark is not part of the first header, and a write keeps the encoding.
  const std::string utf16 = Bytes({0xFF, 0xFE, '[', 0, 'A', 0, ']', 0, '\r', 0, '\n', 0});
  DecodedText decoded = DecodeText(utf16);
  ProfileText text(decoded.text);
  ASSERT_EQ(text.ListSections(), NameList{"A"});
  text.WriteValue("A", "k", ToFileText(decoded.encoding, "\xE9", TextForm::kEightBit));
  EXPECT_EQ(EncodeText(decoded.encoding, text.WholeText()),
            utf16 + Bytes({'k', 0, '=', 0, 0xE9, 0, '\r', 0, '\n', 0}));

  decoded = DecodeText(std::string_view("\xEF\xBB\xBF[A]\r\nk=1\r\n"));
  EXPECT_EQ(ProfileText(decoded.text).ReadValue("A", "k"), "1");
}

}  // namespace
}  // namespace kelvoran
