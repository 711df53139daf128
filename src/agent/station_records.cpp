// The agent's record of its stations and their retained messages (station_records.h).
#include "agent/station_records.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "remote/messages.h"
#include "remote/topics.h"

namespace nimbrel::agent {

namespace {

// Keeps only the digits, lower-cased: 00.1A.2B.3C.4D.5E gives 001a2b3c4d5e, which is used in
// topics and ids.
std::string Hex(const std::string& mac) {
  std::string digits;
  for (const char c : mac)
    if (c != '.' && c != ':' && c != '-') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return digits;
}

// Pairs of those digits joined by colons, giving 00:1a:2b:3c:4d:5e, for the device's mac
// connection below.
std::string ColonMac(const std::string& mac) {
  const std::string digits = Hex(mac);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); i += 2) text += (i ? ":" : "") + digits.substr(i, 2);
  return text;
}

// Every message here is retained at QoS 1, with no response topic, correlation or expiry, so the
// broker keeps it until another message on its topic replaces it.
remote::OutgoingMessage Retained(std::string topic, std::string payload) {
  return {.topic = std::move(topic), .payload = std::move(payload), .retain = true, .qos = 1,
          .response_topic = {}, .correlation = {}, .expiry_seconds = std::nullopt};
}

}  // namespace

// Site lab and 00.1A.2B.3C.4D.5E give homeassistant/binary_sensor/nimbrel_lab_001a2b3c4d5e/config.
std::string HomeAssistantTopic(const std::string& site, const std::string& mac) {
  return "homeassistant/binary_sensor/nimbrel_" + site + "_" + Hex(mac) + "/config";
}

std::vector<remote::OutgoingMessage> StationRecords::MessagesOf(const std::string& mac, const Record& record) const {
  const remote::StationRecord message{.station_json = record.station_json,
                                      .first_seen = record.first_seen,
                                      .last_seen = record.last_seen,
                                      .rounds_answered = record.rounds_answered,
                                      .rounds = record.rounds,
                                      .label = std::nullopt};
  std::vector<remote::OutgoingMessage> messages{
      Retained(remote::StationTopic(site_, mac), remote::EncodeStationRecord(message))};
  if (home_assistant_) {
    // Parsed without exceptions: text that is not JSON, or an object without an id, leaves the id
    // empty in the device name.
    const auto station = nlohmann::json::parse(record.station_json, nullptr, false);
    const std::string id = station.is_object() && station.contains("id") ? station["id"].get<std::string>() : "";
    const std::string topic = remote::StationTopic(site_, mac);
    // The sensor reads the station's own topic, ON while its record has a mac, and takes its
    // availability from the agent's topic. ordered_json keeps the keys in the order written.
    const nlohmann::ordered_json config{
        {"name", "Connectivity"},
        {"unique_id", "nimbrel_" + site_ + "_" + Hex(mac) + "_connectivity"},
        {"device_class", "connectivity"},
        {"state_topic", topic},
        {"value_template", "{{ 'ON' if value_json.mac is defined else 'OFF' }}"},
        {"json_attributes_topic", topic},
        {"json_attributes_template", "{{ {'ip': value_json.ip, 'site': '" + site_ + "'} | tojson }}"},
        {"availability_topic", remote::AgentTopic(site_)},
        {"availability_template", "{{ 'online' if value_json.online else 'offline' }}"},
        {"device",
         {{"identifiers", nlohmann::ordered_json::array({"nimbrel_" + Hex(mac)})},
          {"connections", nlohmann::ordered_json::array({nlohmann::ordered_json::array({"mac", ColonMac(mac)})})},
          {"name", "Nimbrel station " + id + " " + mac},
          {"manufacturer", "Nimbrel"},
          {"suggested_area", site_}}}};
    // Compact, with non-ASCII characters escaped.
    messages.push_back(Retained(HomeAssistantTopic(site_, mac), config.dump(-1, ' ', true)));
  }
  return messages;
}

// An empty retained payload makes the broker drop its retained message on that topic. The
// discovery config is cleared the same way when it was published.
std::vector<remote::OutgoingMessage> StationRecords::RemovalOf(const std::string& mac) const {
  std::vector<remote::OutgoingMessage> messages{Retained(remote::StationTopic(site_, mac), {})};
  if (home_assistant_) messages.push_back(Retained(HomeAssistantTopic(site_, mac), {}));
  return messages;
}

std::vector<remote::OutgoingMessage> StationRecords::AfterSearch(const std::vector<FoundStation>& found, int rounds,
                                                                 std::int64_t now) {
  std::vector<remote::OutgoingMessage> messages;
  const std::string time = remote::IsoTime(now);
  // Every station counts a miss first, and those found are set back to zero below. A station seen
  // in search 1 and absent in 2 and 3 reaches a missed count of 1 and then 2, and search 3 removes
  // it.
  for (auto& [mac, record] : records_) ++record.missed;
  for (const FoundStation& station : found) {
    auto [at, fresh] = records_.try_emplace(station.mac);
    Record& record = at->second;
    if (fresh) record.first_seen = time;
    record.station_json = station.station_json;
    record.last_seen = time;
    record.rounds_answered = station.rounds_answered;
    record.rounds = rounds;
    record.missed = 0;
    // Each found station is published after every search, changed or not.
    const auto published = MessagesOf(station.mac, record);
    messages.insert(messages.end(), published.begin(), published.end());
  }
  // erase returns the next entry, so the loop neither skips nor revisits one.
  for (auto at = records_.begin(); at != records_.end();) {
    if (at->second.missed >= searches_missed_before_gone) {
      const auto removal = RemovalOf(at->first);
      messages.insert(messages.end(), removal.begin(), removal.end());
      at = records_.erase(at);
    } else {
      ++at;
    }
  }
  return messages;
}

// Removals are not repeated here: only the stations still recorded are published.
std::vector<remote::OutgoingMessage> StationRecords::All() const {
  std::vector<remote::OutgoingMessage> messages;
  for (const auto& [mac, record] : records_) {
    const auto published = MessagesOf(mac, record);
    messages.insert(messages.end(), published.begin(), published.end());
  }
  return messages;
}

}  // namespace nimbrel::agent
