// Tests of the text and byte conversions: hex, UTF-8, UTF-16, quoting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/text_bytes.h"

namespace nimbrel {
namespace {

TEST(TextBytes, HexInEachFormTheProgramWrites) {
  const std::vector<std::uint8_t> bytes{0x00, 0x1A, 0xAB, 0xF0, 0xFF};
  // Hex is upper case unless HexCase::lower is asked for, with the separator only between bytes.
  EXPECT_EQ(HexText(bytes, " "), "00 1A AB F0 FF");
  EXPECT_EQ(HexText(bytes, "."), "00.1A.AB.F0.FF");
  EXPECT_EQ(HexText(bytes, "", HexCase::lower), "001aabf0ff");
  // No bytes give an empty text.
  EXPECT_EQ(HexText({}, " "), "");
  std::string escaped;
  // Each byte is escaped as a backslash, an x and two upper-case hex digits, whatever its value.
  for (const std::uint8_t b : {0x00, 0x1B, 0x7F, 0x9B}) AppendByteEscape(escaped, b);
  EXPECT_EQ(escaped, "\\x00\\x1B\\x7F\\x9B");
}

TEST(TextBytes, HexDigitValueOfEveryCharacterClass) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  // The characters next to each digit range, a space, NUL and a byte above 0x7F all give -1.
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xB0'}) EXPECT_EQ(HexDigitValue(c), -1) << int{c};
}

TEST(TextBytes, Utf8OfEachLength) {
  std::string out;
  // One code point of each UTF-8 length, ending at U+10FFFF, the largest.
  for (const char32_t c : {U'A', U'\u00E9', U'\u2116', U'\U0001F600', U'\U0010FFFF'}) AppendUtf8(out, c);
  EXPECT_EQ(out,
            "A"
            "\xC3\xA9"
            "\xE2\x84\x96"
            "\xF0\x9F\x98\x80"
            "\xF4\x8F\xBF\xBF");
  // Each Latin-1 byte is read as the code point of the same value, so 0xE9 becomes C3 A9 and 0x80
  // becomes C2 80.
  EXPECT_EQ(Utf8FromLatin1("A\xE9\xFF\x80"), "A\xC3\xA9\xC3\xBF\xC2\x80");
}

TEST(TextBytes, Utf16FromUtf8ReplacesEachMalformedByte) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"10.0.0.1", u"10.0.0.1"},
      {"\xC3\xA9\xE2\x84\x96", u"\u00E9\u2116"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                // a surrogate pair
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate written as UTF-8
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"A\xE2\x84", u"A\uFFFD\uFFFD"},                    // cut short
      {"\x80"
       "B",
       u"\uFFFD"
       "B"},
  };
  // A malformed sequence gives one U+FFFD per byte it spans, and decoding resumes after it, as the
  // B after a lone 0x80 shows.
  for (const auto& c : cases) EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
}

TEST(TextBytes, CodePointsOfUtf16) {
  const std::u16string text{u'A', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'B', 0xD800};
  std::vector<char32_t> read;
  // NextCodePoint advances at itself, by two for a surrogate pair and by one otherwise, so this
  // loop ends.
  for (std::size_t at = 0; at < text.size();) read.push_back(NextCodePoint(text, at));
  // A lone low surrogate, a high surrogate followed by B, and a high surrogate at the end each
  // read as U+FFFD, and the B is still read.
  EXPECT_EQ(read, (std::vector<char32_t>{U'A', U'\U0001F600', 0xFFFD, 0xFFFD, U'B', 0xFFFD}));
}

TEST(TextBytes, AsciiBothWays) {
  // Each non-ASCII code point becomes one question mark, and so does each byte above 0x7F.
  EXPECT_EQ(AsciiFromUtf16(u"10.0.0.1 \u00E9\u2116"), "10.0.0.1 ??");
  EXPECT_EQ(Utf16FromAscii("02.4E.42\x80"), u"02.4E.42?");
}

TEST(TextBytes, QuotesALongTextByItsFirst64UnitsAndItsLength) {
  // A backslash is doubled, and control and non-ASCII bytes are escaped; 64 bytes are shown whole,
  // and a 65th adds the count.
  EXPECT_EQ(QuotedBytes("a\\b\x1B\xC3"), "\"a\\\\b\\x1B\\xC3\"");
  EXPECT_EQ(QuotedBytes(std::string(64, 'x')), "\"" + std::string(64, 'x') + "\"");
  EXPECT_EQ(QuotedBytes(std::string(65, 'x')), "\"" + std::string(64, 'x') + "\" (the first 64 of 65 bytes)");

  // Unlike QuotedBytes, printable non-ASCII characters stay as UTF-8. Control characters, here
  // 0x1B and U+0085, are escaped, and a lone surrogate becomes U+FFFD.
  EXPECT_EQ(QuotedText(u"\u00E9\x1B\x85\xD800"), "\"\xC3\xA9\\x1B\\x85\xEF\xBF\xBD\"");
  // Characters, not UTF-16 units, are counted: each of these is a surrogate pair.
  std::u16string pairs;
  for (int i = 0; i < 65; ++i) pairs += u"\U0001F600";
  std::string shown;
  for (int i = 0; i < 64; ++i) shown += "\xF0\x9F\x98\x80";
  EXPECT_EQ(QuotedText(pairs), "\"" + shown + "\" (the first 64 of 65 characters)");
}

}  // namespace
}  // namespace nimbrel
