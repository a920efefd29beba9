#include "platform/profile/text_encoding.h"

#include <gtest/gtest.h>

#include "platform/profile/profile_text.h"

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

TEST(TextEncodingTest, UnmarkedUtf16IsToldByItsFirstLine) {
  const struct {
    std::string bytes;
    bool utf16;
  } cases[] = {
      {Bytes({'[', 0, 'S', 0, ']', 0, '\r', 0, '\n', 0, 'k', 0}), true},  // little-endian
      {Bytes({0, '[', 0, 'S', 0, ']', 0, '\r', 0, '\n', 0, 'k'}), true},  // big-endian
      {Bytes({'k', 0, '=', 0}), true},                                    // no line end
      {"[S]\r\nk=v\r\n", false},
      {std::string(64, '\0'), false},                        // NUL bytes are ordinary bytes
      {Bytes({'a', 0}), false},                              // one character tells nothing
      {Bytes({'[', 0, 'S', 0, ']', 'x', '\r', 0}), false},   // breaks off
      {Bytes({'[', 0, 'S', 0, '\n', 'x', 'y', 'z'}), true},  // the first line decides
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeUtf16WithoutMark(c.bytes), c.utf16) << c.bytes;
}

TEST(TextEncodingTest, CallerTextInAFileWithAMark) {
  // 8-bit files take bytes as they are; marked files take UTF-8 where it is
  // valid and Windows-1252 otherwise.
  EXPECT_EQ(ToFileText(TextEncoding::kEightBit, "Gr\xFC\xDF"), "Gr\xFC\xDF");
  EXPECT_EQ(ToFileText(TextEncoding::kUtf8WithMark, "Gr\xC3\xBC\xC3\x9F"), "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(ToFileText(TextEncoding::kUtf16LittleEndian, "Gr\xFC\xDF \x80"),
            "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
  EXPECT_EQ(ToFileText(TextEncoding::kUtf8WithMark, "\xC0\xAF"), "\xC3\x80\xC2\xAF");  // overlong
}

TEST(TextEncodingTest, MarkedFilesRoundTripThroughEdits) {
  // The mark is not part of the first header, and a write keeps the encoding.
  const std::string utf16 = Bytes({0xFF, 0xFE, '[', 0, 'A', 0, ']', 0, '\r', 0, '\n', 0});
  DecodedText decoded = DecodeText(utf16);
  ProfileText text(decoded.text);
  ASSERT_EQ(text.ListSections(), NameList{"A"});
  text.WriteValue("A", "k", ToFileText(decoded.encoding, "\xE9"));
  EXPECT_EQ(EncodeText(decoded.encoding, text.Text()),
            utf16 + Bytes({'k', 0, '=', 0, 0xE9, 0, '\r', 0, '\n', 0}));

  decoded = DecodeText(std::string_view("\xEF\xBB\xBF[A]\r\nk=1\r\n"));
  EXPECT_EQ(ProfileText(decoded.text).ReadValue("A", "k"), "1");
}

}  // namespace
}  // namespace kelvoran
