// What the agent knows of its segment's stations across searches: when each
// was first and last seen, the rounds it answered, and the messages that
// keep the broker's retained copy in step (a station gone for two searches
// is removed), with Home Assistant's discovery when asked for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "remote/broker_connection.h"

namespace nimbrel::agent {

// A station as one search found it.
struct FoundStation {
  std::string mac;           // as nimbrel writes it, 00.1A.2B.3C.4D.5E
  std::string station_json;  // its object of discover --json
  int rounds_answered = 0;
};

// Searches a station may miss before its retained message is removed.
inline constexpr int searches_missed_before_gone = 2;

class StationRecords {
 public:
  StationRecords(std::string site, bool home_assistant) : site_(std::move(site)), home_assistant_(home_assistant) {}

  // Takes one search's stations and returns the messages to publish: new and
  // changed stations, and the removal of those gone.
  std::vector<remote::OutgoingMessage> AfterSearch(const std::vector<FoundStation>& found, int rounds,
                                                   std::int64_t now);
  // Every station's message again, as after a new connection.
  std::vector<remote::OutgoingMessage> All() const;
  std::size_t size() const { return records_.size(); }

 private:
  struct Record {
    std::string station_json;
    std::string first_seen, last_seen;
    int rounds_answered = 0;
    int rounds = 0;
    int missed = 0;
  };
  std::vector<remote::OutgoingMessage> MessagesOf(const std::string& mac, const Record& record) const;
  std::vector<remote::OutgoingMessage> RemovalOf(const std::string& mac) const;

  std::string site_;
  bool home_assistant_;
  std::map<std::string, Record> records_;
};

// The Home Assistant discovery topic of a station's connectivity sensor.
std::string HomeAssistantTopic(const std::string& site, const std::string& mac);

}  // namespace nimbrel::agent
