// Tests of the datagram layouts, pinned byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/net/exchange.h"
#include "core/protocol/messages.h"
#include "core/text/text_bytes.h"

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename Message>
Bytes ToBytes(const Message& message) {
  return {message.begin(), message.end()};
}

// All six texts as one line, "id|ip|gateway|netmask|dns|mac", to compare whole.
std::u16string Line(const AnnouncementTexts& texts) {
  return texts.id + u'|' + texts.ip + u'|' + texts.gateway + u'|' + texts.netmask + u'|' + texts.dns + u'|' + texts.mac;
}

// 41 42 43 31 | C0 A8 01 01 | FF FF FF 00 | C0 A8 01 32 | 00 1A 2B 3C 4D 5E | 0A 00 00 01
const Bytes announcement_fixture{0x41, 0x42, 0x43, 0x31, 0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xC0,
                                 0xA8, 0x01, 0x32, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x0A, 0x00, 0x00, 0x01};

// The search request is a bare four-byte tag. The configuration request is another tag followed by
// its five arguments in order: four bytes each, except the six of the MAC, 26 bytes in all. A
// command is its own four-character tag and the first four of those fields, 22 bytes.
TEST(Requests, AreLaidOutByteForByte) {
  EXPECT_EQ(ToBytes(BuildSearchRequest()), (Bytes{0x53, 0x52, 0x43, 0x48}));

  const MacBytes mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(
      ToBytes(BuildConfigurationRequest({192, 168, 1, 1}, {255, 255, 255, 0}, {192, 168, 1, 20}, mac, {8, 8, 4, 4})),
      (Bytes{0x53, 0x45, 0x54, 0x51, 0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xC0,
             0xA8, 0x01, 0x14, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x08, 0x08, 0x04, 0x04}));

  EXPECT_EQ(ToBytes(BuildCommandMessage(u"REBT", {192, 168, 1, 1}, {255, 255, 255, 0}, {192, 168, 1, 50}, mac)),
            (Bytes{0x52, 0x45, 0x42, 0x54, 0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF,
                   0x00, 0xC0, 0xA8, 0x01, 0x32, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  // Only the low 8 bits of each character travel, and only four of them.
  const auto wide = BuildCommandMessage(u"\u0141\u00E9Zq!", {}, {}, {}, {});
  // For U+0141 only 0x41 remains, and U+00E9 gives 0xE9, so no character is refused for being
  // wide.
  EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 4), (Bytes{0x41, 0xE9, 0x5A, 0x71}));
}

// The station's side, pinned by the same bytes the program's side is.
TEST(StationSide, AnnouncesAndRepliesByteForByte) {
  // The fixture shows where each field lands: id in bytes 0 to 3, gateway 4 to 7, netmask 8 to 11,
  // address 12 to 15, MAC 16 to 21 and DNS 22 to 25.
  Announcement station;
  station.id = {'A', 'B', 'C', '1'};
  station.gateway = {192, 168, 1, 1};
  station.netmask = {255, 255, 255, 0};
  station.ip = {192, 168, 1, 50};
  station.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  station.dns = {10, 0, 0, 1};
  EXPECT_EQ(ToBytes(EncodeAnnouncement(station)), announcement_fixture);

  // The configuration reply is the announcement with only its first four bytes replaced by the
  // reply tag.
  Bytes reply = announcement_fixture;
  std::copy_n(Bytes{0x53, 0x45, 0x54, 0x52}.begin(), 4, reply.begin());
  EXPECT_EQ(ToBytes(BuildConfigurationReply(station)), reply);
}

TEST(StationSide, ReadsRequestsOnlyOfTheirOwnShape) {
  const Bytes request{0x53, 0x45, 0x54, 0x51, 0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xC0,
                      0xA8, 0x01, 0x14, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x08, 0x08, 0x04, 0x04};
  const ConfigurationOrder order{
      {192, 168, 1, 1}, {255, 255, 255, 0}, {192, 168, 1, 20}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {8, 8, 4, 4}};
  // A 26-byte request decodes into the same five fields the builder took, in the same order.
  EXPECT_EQ(DecodeConfigurationRequest(request), order);
  Bytes longer = request;
  longer.push_back(0x99);
  // Bytes past the 26th are ignored rather than refusing the datagram.
  EXPECT_EQ(DecodeConfigurationRequest(longer), order);
  // One byte short, 25 of 26, gives no order at all rather than a zero-filled field.
  EXPECT_EQ(DecodeConfigurationRequest(std::span(request).first(25)), std::nullopt);
  Bytes other_tag = request;
  // Changing only the tag's last byte is enough to refuse the datagram.
  other_tag[3] = 'R';
  EXPECT_EQ(DecodeConfigurationRequest(other_tag), std::nullopt);

  const Bytes command{0x52, 0x45, 0x42, 0x54, 0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF,
                      0x00, 0xC0, 0xA8, 0x01, 0x32, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(DecodeCommandMessage(command), (CommandOrder{{'R', 'E', 'B', 'T'},
                                                         {192, 168, 1, 1},
                                                         {255, 255, 255, 0},
                                                         {192, 168, 1, 50},
                                                         {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}));
  // A command needs all 22 bytes; 21 are refused.
  EXPECT_EQ(DecodeCommandMessage(std::span(command).first(21)), std::nullopt);
  // A configuration request is long enough to be a command but carries a different tag, so it is
  // refused.
  EXPECT_EQ(DecodeCommandMessage(request), std::nullopt);

  // The match looks only at the first four bytes, so a longer buffer passes and three bytes fail.
  EXPECT_TRUE(StartsWithTag(Bytes{0x53, 0x52, 0x43, 0x48, 0x00}, search_tag));
  EXPECT_FALSE(StartsWithTag(Bytes{0x53, 0x52, 0x43}, search_tag));
}

TEST(Announcement, DecodesTheListedTexts) {
  const Announcement decoded = DecodeAnnouncement(announcement_fixture);
  const AnnouncementTexts texts = FormatAnnouncement(decoded);
  EXPECT_EQ(Line(texts), u"ABC1|192.168.1.50|192.168.1.1|255.255.255.0|10.0.0.1|00.1A.2B.3C.4D.5E");

  // The earlier identifier is longer than the new one. Reading back exactly ABC1 shows that the
  // stored text is replaced, not overwritten from its start.
  TDevice device;
  device.id.Store(u"a much longer earlier identifier");
  StoreAnnouncement(device, decoded, texts);
  EXPECT_EQ(device.id.Read(), u"ABC1");
  EXPECT_EQ(device.ip.Read(), u"192.168.1.50");
  EXPECT_EQ(device.gateway.Read(), u"192.168.1.1");
  EXPECT_EQ(device.netmask.Read(), u"255.255.255.0");
  EXPECT_EQ(device.dns_addr.Read(), u"10.0.0.1");
  EXPECT_EQ(device.mac_text.Read(), u"00.1A.2B.3C.4D.5E");
  // Besides its text form, the MAC is also kept as raw bytes.
  EXPECT_EQ(device.mac, (MacBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));

  Bytes longer = announcement_fixture;
  // Padding to 40 bytes with 0x77 leaves MAC and DNS as in the fixture, so fields sit at fixed
  // offsets and trailing bytes are ignored.
  longer.resize(40, 0x77);
  EXPECT_EQ(FormatAnnouncement(DecodeAnnouncement(longer)).mac, u"00.1A.2B.3C.4D.5E");
  EXPECT_EQ(FormatAnnouncement(DecodeAnnouncement(longer)).dns, u"10.0.0.1");
}

TEST(Announcement, AShortDatagramReadsZeroWhereItEnds) {
  // The receive buffer still holds a longer earlier datagram; only the
  // datagram's own 10 bytes may count.
  CollectionBuffer buffer{};
  std::copy(announcement_fixture.begin(), announcement_fixture.end(), buffer.begin());
  const Bytes short_datagram{0x58, 0x59, 0x5A, 0x32, 0x0A, 0x00, 0x00, 0xFE, 0xFF, 0xFF};
  std::copy(short_datagram.begin(), short_datagram.end(), buffer.begin());

  const AnnouncementTexts texts = FormatAnnouncement(DecodeAnnouncement(std::span(buffer.data(), 10)));
  EXPECT_EQ(Line(texts), u"XYZ2|0.0.0.0|10.0.0.254|255.255.0.0|0.0.0.0|00.00.00.00.00.00");
  // An empty datagram still gives a four-character id of NUL characters, not an empty text.
  EXPECT_EQ(FormatAnnouncement(DecodeAnnouncement({})).id, (std::u16string(4, u'\0')));
}

TEST(AnswerText, DecodesBytesAndRecognisesTheConfigurationReply) {
  struct Case {
    Bytes bytes;
    std::u16string text;
    bool acknowledges;
  };
  // Each byte becomes one UTF-16 unit: bytes from 0x80 up become U+FFFD, while 0x7F and NUL pass
  // through. Only a text starting with SETR in capitals at its first character counts as the
  // reply, whatever follows.
  const Case cases[] = {
      {{0x53, 0x45, 0x54, 0x52, 0xE9}, u"SETR\uFFFD", true},
      {{0x53, 0x45, 0x54}, u"SET", false},
      {{0x73, 0x65, 0x74, 0x72}, u"setr", false},
      {{0x53, 0x45, 0x54, 0x52}, u"SETR", true},
      {{0x00, 0x53, 0x45, 0x54, 0x52}, std::u16string(u"\0SETR", 5), false},
      {{0x53, 0x45, 0x54, 0x00, 0x80, 0x7F}, std::u16string(u"SET\0\uFFFD\u007F", 6), false},
      {{0xD3, 0x45, 0x54, 0x52}, u"\uFFFDETR", false},
      {{}, u"", false},
  };
  for (const auto& c : cases) {
    const std::u16string text = DecodeAnswerText(c.bytes);
    EXPECT_EQ(text, c.text);
    // Equal sizes show that no byte is dropped or merged, not even NUL or a replaced one.
    EXPECT_EQ(text.size(), c.bytes.size());
    EXPECT_EQ(IsConfigurationReply(text), c.acknowledges);
  }
}

}  // namespace
}  // namespace nimbrel
