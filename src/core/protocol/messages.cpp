// The five datagram layouts, built and read (messages.h).
#include "core/protocol/messages.h"

#include <algorithm>

#include "core/text/address_text.h"

namespace nimbrel {

namespace {

// Copies a fixed-size field into the message, starting at offset. The static_assert only checks
// that the field is no longer than the whole message.
template <std::size_t N, std::size_t M>
void Put(std::array<std::uint8_t, N>& message, std::size_t offset, const std::array<std::uint8_t, M>& field) {
  static_assert(M <= N);
  std::copy(field.begin(), field.end(), message.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Copies the tag's characters as bytes, without any terminator.
template <std::size_t N>
void Put(std::array<std::uint8_t, N>& message, std::size_t offset, std::string_view tag) {
  std::copy(tag.begin(), tag.end(), message.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The first 26 bytes of a datagram, zero where a shorter one ends.
AnnouncementBytes Padded(std::span<const std::uint8_t> datagram) {
  // The zero fill makes fields past the end of a short datagram read as zero. A 20-byte datagram
  // keeps the first four MAC bytes, and MAC bytes five and six and all four DNS bytes become zero.
  // Bytes past the 26th are ignored.
  AnnouncementBytes bytes{};
  std::copy_n(datagram.begin(), std::min(datagram.size(), bytes.size()), bytes.begin());
  return bytes;
}

template <std::size_t M>
std::array<std::uint8_t, M> Take(const AnnouncementBytes& bytes, std::size_t offset) {
  std::array<std::uint8_t, M> field{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), M, field.begin());
  return field;
}

// Every message but the search request carries these five (the command
// message stops before the DNS) after its four-byte tag.
constexpr std::size_t gateway_offset = 4;
// The layout is gateway at bytes 4–7, mask at 8–11, address at 12–15, MAC at 16–21 and DNS at
// 22–25, which ends exactly at byte 26.
constexpr std::size_t netmask_offset = 8;
constexpr std::size_t ip_offset = 12;
constexpr std::size_t mac_offset = 16;
constexpr std::size_t dns_offset = 22;

}  // namespace

bool StartsWithTag(std::span<const std::uint8_t> datagram, std::string_view tag) {
  // Each tag character is compared as a byte. A datagram shorter than the tag never matches.
  return datagram.size() >= tag.size() &&
         std::equal(tag.begin(), tag.end(), datagram.begin(),
                    [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
}

SearchRequest BuildSearchRequest() {
  // Everything after the tag stays zero.
  SearchRequest message{};
  Put(message, 0, search_tag);
  return message;
}

ConfigurationRequest BuildConfigurationRequest(const IPv4Bytes& gateway, const IPv4Bytes& netmask, const IPv4Bytes& ip,
                                               const MacBytes& mac, const IPv4Bytes& dns) {
  ConfigurationRequest message{};
  Put(message, 0, configuration_tag);
  Put(message, gateway_offset, gateway);
  Put(message, netmask_offset, netmask);
  Put(message, ip_offset, ip);
  Put(message, mac_offset, mac);
  Put(message, dns_offset, dns);
  return message;
}

CommandMessage BuildCommandMessage(std::u16string_view command, const IPv4Bytes& gateway, const IPv4Bytes& netmask,
                                   const IPv4Bytes& ip, const MacBytes& mac) {
  CommandMessage message{};
  for (std::size_t i = 0; i < 4 && i < command.size(); ++i) message[i] = static_cast<std::uint8_t>(command[i] & 0xFF);
  Put(message, gateway_offset, gateway);
  Put(message, netmask_offset, netmask);
  Put(message, ip_offset, ip);
  Put(message, mac_offset, mac);
  return message;
}

IPv4Settings SettingsOf(const Announcement& station) {
  return {.ip = station.ip, .netmask = station.netmask, .gateway = station.gateway, .dns = station.dns};
}

Announcement DecodeAnnouncement(std::span<const std::uint8_t> datagram) {
  const AnnouncementBytes bytes = Padded(datagram);
  Announcement announcement;
  // The id is the first four bytes, which is where a tag sits in other messages.
  announcement.id = Take<4>(bytes, 0);
  announcement.gateway = Take<4>(bytes, gateway_offset);
  announcement.netmask = Take<4>(bytes, netmask_offset);
  announcement.ip = Take<4>(bytes, ip_offset);
  announcement.mac = Take<6>(bytes, mac_offset);
  announcement.dns = Take<4>(bytes, dns_offset);
  return announcement;
}

AnnouncementBytes EncodeAnnouncement(const Announcement& announcement) {
  AnnouncementBytes bytes{};
  Put(bytes, 0, announcement.id);
  Put(bytes, gateway_offset, announcement.gateway);
  Put(bytes, netmask_offset, announcement.netmask);
  Put(bytes, ip_offset, announcement.ip);
  Put(bytes, mac_offset, announcement.mac);
  Put(bytes, dns_offset, announcement.dns);
  return bytes;
}

AnnouncementBytes BuildConfigurationReply(const Announcement& settings) {
  // The reply tag then overwrites the start of the encoded bytes, replacing the id.
  AnnouncementBytes bytes = EncodeAnnouncement(settings);
  Put(bytes, 0, configuration_reply_tag);
  return bytes;
}

std::optional<ConfigurationOrder> DecodeConfigurationRequest(std::span<const std::uint8_t> datagram) {
  // The datagram must have at least configuration_request_size bytes and start with the tag. Its
  // fields are then read through the same 26-byte padding.
  if (datagram.size() < configuration_request_size || !StartsWithTag(datagram, configuration_tag)) return std::nullopt;
  const Announcement fields = DecodeAnnouncement(datagram);
  return ConfigurationOrder{fields.gateway, fields.netmask, fields.ip, fields.mac, fields.dns};
}

std::optional<CommandOrder> DecodeCommandMessage(std::span<const std::uint8_t> datagram) {
  // Only an exact size is accepted. The id read here is the four command bytes.
  if (datagram.size() != command_message_size) return std::nullopt;
  const Announcement fields = DecodeAnnouncement(datagram);
  return CommandOrder{fields.id, fields.gateway, fields.netmask, fields.ip, fields.mac};
}

AnnouncementTexts FormatAnnouncement(const Announcement& announcement) {
  // The texts come in the order id, address, gateway, mask, DNS, MAC, matching AnnouncementTexts.
  return {FormatId(announcement.id),        FormatIPv4(announcement.ip),  FormatIPv4(announcement.gateway),
          FormatIPv4(announcement.netmask), FormatIPv4(announcement.dns), FormatMac(announcement.mac)};
}

void StoreAnnouncement(TDevice& device, const Announcement& announcement, const AnnouncementTexts& texts) {
  // The raw MAC bytes are kept next to their text. Each text is cut to 25 characters by
  // ShortText::Store.
  device.mac = announcement.mac;
  device.id.Store(texts.id);
  device.ip.Store(texts.ip);
  device.gateway.Store(texts.gateway);
  device.netmask.Store(texts.netmask);
  device.mac_text.Store(texts.mac);
  device.dns_addr.Store(texts.dns);
}

bool IsConfigurationReply(std::u16string_view answer) {
  // The answer is UTF-16 text, so each tag character is widened before it is compared. An answer
  // shorter than the tag never matches.
  return answer.size() >= configuration_reply_tag.size() &&
         std::equal(configuration_reply_tag.begin(), configuration_reply_tag.end(), answer.begin(),
                    [](char t, char16_t c) { return static_cast<char16_t>(t) == c; });
}

}  // namespace nimbrel
