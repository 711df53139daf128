// One simulated station (station.h).
#include "station.h"

#include <span>

#include "core/text/address_text.h"
#include "core/text/text_bytes.h"

namespace nimbrel::sim {

namespace {

void AppendJsonString(std::string& out, std::span<const std::uint8_t> bytes) {
  out.push_back('"');
  for (std::uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\u00";
      AppendHex(out, b, HexCase::lower);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out.push_back('"');
}

// Adds ,"key":"value" with the value unescaped, so callers pass only address text; the leading
// comma needs the id to be written first.
void AppendField(std::string& out, std::string_view key, const std::string& value) {
  out += ",\"";
  out += key;
  out += "\":\"";
  out += value;
  out += '"';
}

}  // namespace

Station GeneratedStation(std::uint32_t k) {
  Station station;
  // For k = 1234: number is 234 and the id S234, the MAC ends 04 D2, and the address is 10.0.5.54.
  // Only the low two bytes of k reach the MAC.
  const std::uint32_t number = k % 1000;
  station.id = {'S', static_cast<std::uint8_t>('0' + number / 100), static_cast<std::uint8_t>('0' + number / 10 % 10),
                static_cast<std::uint8_t>('0' + number % 10)};
  station.mac = {0x02, 0x4E, 0x42, 0x00, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
  station.ip = IPv4FromBits(0x0A000064u + k);  // 10.0.0.100 + k
  station.gateway = {10, 0, 0, 1};
  station.netmask = {255, 0, 0, 0};
  station.dns = {10, 0, 0, 1};
  return station;
}

std::string StateLine(const Station& station) {
  std::string line = "{\"id\":";
  AppendJsonString(line, station.id);
  AppendField(line, "mac", MacText(station.mac));
  AppendField(line, "ip", IPv4Text(station.ip));
  AppendField(line, "gateway", IPv4Text(station.gateway));
  AppendField(line, "netmask", IPv4Text(station.netmask));
  AppendField(line, "dns", IPv4Text(station.dns));
  line += ",\"commands\":[";
  for (std::size_t i = 0; i < station.commands.size(); ++i) {
    if (i > 0) line.push_back(',');
    line += '"' + HexText(station.commands[i], "", HexCase::lower) + '"';
  }
  line += "]}";
  return line;
}

}  // namespace nimbrel::sim
