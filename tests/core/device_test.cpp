// Tests of address and MAC text, short texts and the device tables.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "core/text/address_text.h"
#include "core/protocol/device.h"

namespace nimbrel {
namespace {

// Each char widens to one char16_t of the same value, which holds for the ASCII texts used here.
std::u16string U(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// FormatIPv4 writes decimal parts with no leading zeros. FormatMac writes two upper-case hex
// digits per byte, joined by dots. FormatId maps each byte to the char16_t of the same value, so a
// zero byte stays as a character instead of ending the id.
TEST(AddressText, FormatsAddressesMacsAndIds) {
  EXPECT_EQ(FormatIPv4({192, 168, 0, 10}), u"192.168.0.10");
  EXPECT_EQ(FormatIPv4({0, 0, 0, 0}), u"0.0.0.0");
  EXPECT_EQ(FormatIPv4({255, 255, 255, 255}), u"255.255.255.255");
  EXPECT_EQ(FormatIPv4({10, 0, 100, 7}), u"10.0.100.7");
  EXPECT_EQ(FormatMac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), u"00.1A.2B.3C.4D.5E");
  EXPECT_EQ(FormatMac({0xFF, 0x0F, 0xF0, 0xAB, 0x01, 0x10}), u"FF.0F.F0.AB.01.10");
  EXPECT_EQ(FormatId({0x41, 0x42, 0x43, 0x44}), u"ABCD");
  const std::u16string with_zero = FormatId({0x41, 0x00, 0xE9, 0xFF});
  // The size is asserted first: an id cut at its zero byte would have length 1.
  ASSERT_EQ(with_zero.size(), 4u);
  EXPECT_EQ(with_zero, (std::u16string{u'A', u'\0', u'\u00E9', u'\u00FF'}));
}

// A MAC needs six parts of exactly two hex digits in either case, with one separator (dot, colon
// or hyphen) used throughout. No separator, a space, a sign or a 0x prefix fails.
TEST(ParseMac, OneSeparatorThroughoutAnyCase) {
  const MacBytes mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const struct {
    const char* text;
    std::optional<MacBytes> bytes;
  } cases[] = {
      {"00.1A.2B.3C.4D.5E", mac},          {"00:1a:2b:3c:4d:5e", mac},
      {"00-1A-2b-3C-4d-5E", mac},          {"FF.FF.FF.FF.FF.FF", MacBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"00:1A-2B.3C:4D:5E", std::nullopt},  // mixed separators: a slip, not a choice
      {"00:1A:2B:3C:4D-5E", std::nullopt}, {"", std::nullopt},
      {"00.1A.2B.3C.4D", std::nullopt},    {"00.1A.2B.3C.4D.5E.6F", std::nullopt},
      {"001A2B3C4D5E", std::nullopt},      {"0G.1A.2B.3C.4D.5E", std::nullopt},
      {"00.1A.2B.3C.4D.5 ", std::nullopt}, {"+0.1A.2B.3C.4D.5E", std::nullopt},
      {" 0.1A.2B.3C.4D.5E", std::nullopt}, {"00_1A_2B_3C_4D_5E", std::nullopt},
      {"0x.1A.2B.3C.4D.5E", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMac(c.text), c.bytes) << c.text;
}

struct ParseCase {
  const char* text;
  IPv4Bytes bytes;
};

constexpr IPv4Bytes rejected{0xFF, 0xFF, 0xFF, 0xFF};

// There are one to four parts, and the last part fills every byte that is left. In "10.65535",
// 65535 is 0x00FFFF and gives 0, 255, 255, and 3232235796 is 0xC0A80114. A part is octal after a
// leading 0 and hex after 0x or 0X, so "0250" is 168 and "08" fails. White space ends the text,
// but any other trailing character fails, as does a part too large for its bytes, such as 65536 in
// a.b.c.
TEST(ParseIPv4, FollowsInetAddrRules) {
  const ParseCase cases[] = {
      {"192.168.1.20", {0xC0, 0xA8, 0x01, 0x14}},
      {"0.0.0.0", {0, 0, 0, 0}},
      {"255.255.255.255", rejected},
      {"10.1.2", {10, 1, 0, 2}},        // a.b.c: c fills 16 bits
      {"10.65535", {10, 0, 255, 255}},  // a.b: b fills 24 bits
      {"3232235796", {0xC0, 0xA8, 0x01, 0x14}},
      {"0xC0.0250.1.0x14", {0xC0, 0xA8, 0x01, 0x14}},  // hex and octal parts
      {"0XFF.0.0.1", {0xFF, 0, 0, 1}},
      {"010.0.0.1", {8, 0, 0, 1}},
      {"1.2.3.4 trailing", {1, 2, 3, 4}},  // white space ends the address
      {"", rejected},
      {"abc", rejected},
      {"1.2.3.256", rejected},
      {"256.1.1.1", rejected},
      {"1.2.3.4.5", rejected},
      {"1..2.3", rejected},
      {"1.2.3.", rejected},
      {".1.2.3", rejected},
      {" 1.2.3.4", rejected},
      {"08.1.1.1", rejected},
      {"0x.1.1.1", rejected},
      {"1.2.65536", rejected},
      {"1.16777216", rejected},
      {"4294967296", rejected},
      {"0x100000000", rejected},
      {"1.2.3.4x", rejected},
      {"-1.2.3.4", rejected},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIPv4(U(c.text)), c.bytes) << '"' << c.text << '"';
  EXPECT_EQ(ParseIPv4(u"1.2.3.\u0100"), rejected) << "a character outside the code page";
}

// A NUL character ends the text, where inet_addr stops reading its C string:
// what follows a pasted NUL is not part of the address.
TEST(ParseIPv4, EndsTheTextAtItsFirstNul) {
  using namespace std::string_literals;
  // The s-suffixed literal keeps the embedded NUL inside the std::u16string, so the parser itself
  // must stop there. "1.2\0.3.4" is thus read as the two-part "1.2", giving 1, 0, 0, 2.
  EXPECT_EQ(ParseIPv4(u"1.2.3.4\0x"s), (IPv4Bytes{1, 2, 3, 4}));
  EXPECT_EQ(ParseIPv4(u"10.0.0.1\0"s), (IPv4Bytes{10, 0, 0, 1}));
  EXPECT_EQ(ParseIPv4(u"1.2\0.3.4"s), (IPv4Bytes{1, 0, 0, 2}));
  EXPECT_EQ(ParseIPv4(u"1.2.3.\0"s), rejected);
  // A leading NUL leaves an empty text, which fails as "" does.
  EXPECT_EQ(ParseIPv4(u"\0"
                      u"1.2.3.4"s),
            rejected);
}

#ifdef _WIN32
// Wine's ntdll exports wine_get_version, so a non-null address marks a run under Wine.
bool UnderWine() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
#else
bool UnderWine() { return false; }
#endif

// The platform's own inet_addr is the reference for the rules above.
TEST(ParseIPv4, AgreesWithThePlatformInetAddr) {
  // A fixed seed gives the same 20000 texts on every run, so a failure can be repeated.
  std::mt19937 random(20161804);
  // The explicit length 21 keeps the trailing NUL, which the C-string constructor would drop. The
  // dot appears twice, doubling its odds. Random texts thus meet decimal, octal and hex parts,
  // letters that are not digits, spaces and the NUL cut.
  const std::string alphabet = std::string("0123456789.xXaAfFg .\0", 21);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Lengths run from 0 to 15 characters.
    const int length = static_cast<int>(random() % 16);
    for (int j = 0; j < length; ++j) text.push_back(alphabet[random() % alphabet.size()]);
    // Wine's inet_addr gives 0.0.0.0 for a text of spaces, as Windows XP did;
    // Windows since Server 2003 rejects it, as ParseIPv4 does. inet_addr reads
    // only up to the first NUL.
    const std::string read_by_inet_addr = text.c_str();
    if (UnderWine() && !read_by_inet_addr.empty() && read_by_inet_addr.find_first_not_of(' ') == std::string::npos)
      continue;
    // inet_addr sees only what comes before a NUL, while ParseIPv4 is given the whole text.
    // Agreement therefore also checks that ParseIPv4 stops at the first NUL.
    const auto reference = ::inet_addr(text.c_str());
    static_assert(sizeof reference == 4);
    IPv4Bytes expected;
    // inet_addr's result is in network byte order, so its four bytes in memory order are the
    // address's bytes from first to last, as IPv4Bytes holds them.
    std::memcpy(expected.data(), &reference, 4);
    ASSERT_EQ(ParseIPv4(U(text)), expected) << '"' << text << '"';
  }
}

// Any four bytes must survive formatting and parsing. The all-ones address survives too, because
// the failure value is those same four bytes.
TEST(ParseIPv4, UndoesFormatIPv4) {
  std::mt19937 random(7);
  for (int i = 0; i < 5000; ++i) {
    const IPv4Bytes bytes{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                          static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    ASSERT_EQ(ParseIPv4(FormatIPv4(bytes)), bytes);
  }
}

// ShortText keeps at most 25 characters, each stored as one ISO-8859-1 byte.
TEST(ShortText, KeepsTheFirst25CharactersInTheCodePage) {
  ShortText field;
  EXPECT_TRUE(field.Empty());
  field.Store(u"123456789012345678901234567890");
  EXPECT_EQ(field.Length(), 25u);
  EXPECT_EQ(field.Read(), u"1234567890123456789012345");
  field.Store(u"00.1A.2B.3C.4D.5E");
  EXPECT_EQ(field.Read(), u"00.1A.2B.3C.4D.5E");
  EXPECT_EQ(field.Bytes(), "00.1A.2B.3C.4D.5E");
  field.Store(u"\u00E9t\u20AC");  // é fits ISO-8859-1, € does not
  // A character outside ISO-8859-1 is stored as '?', and that '?' is what Read gives back.
  EXPECT_EQ(field.Bytes(), std::string("\xE9t?"));
  EXPECT_EQ(field.Read(), u"\u00E9t?");
  // StoreBytes keeps a zero byte as a character rather than ending the text there.
  field.StoreBytes(std::string("A\0B", 3));
  EXPECT_EQ(field.Length(), 3u);
  field.Store(u"");
  EXPECT_TRUE(field.Empty());
  EXPECT_EQ(field, ShortText{}) << "a shorter text leaves no tail of a longer one behind";
}

// Indexes are 1-based: 1 through capacity are valid, and 0, negatives and capacity + 1 throw
// std::out_of_range. 4096 records of under 200 bytes each can approach 800 KB, and the device
// table is held on the heap, while the 100-entry adapter table sits on the stack.
TEST(DeviceTables, StartEmptyAndRefuseIndexesOutsideTheirCapacity) {
  const auto devices = std::make_unique<DeviceTable>();
  AdapterTable adapters;
  static_assert(DeviceTable::capacity == 4096 && AdapterTable::capacity == 100);
  for (int i = 1; i <= 4096; ++i) ASSERT_EQ((*devices)[i], TDevice{});
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(adapters[i], TDevice{});
  EXPECT_EQ((*devices)[4096].mac, (MacBytes{0, 0, 0, 0, 0, 0}));
  for (int bad : {0, -1, 4097, 100000}) EXPECT_THROW((*devices)[bad], std::out_of_range) << bad;
  // The index throws before Store is ever reached.
  for (int bad : {0, -1, 101, 1000}) EXPECT_THROW(adapters[bad].ip.Store(u"1.2.3.4"), std::out_of_range) << bad;
  static_assert(sizeof(TDevice) < 200, "a record holds its text inline, no pointers");
}

}  // namespace
}  // namespace nimbrel
