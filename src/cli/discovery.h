// One discovery as the command-line tool runs it: the stations in arrival
// order, each MAC once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "core/address_validation.h"
#include "core/errors.h"
#include "core/exchange.h"
#include "core/messages.h"

namespace nimbrel::cli {

// More distinct stations than this in one discovery are not listed: a flood
// of made-up MACs cannot make the list grow without end.
inline constexpr std::size_t max_listed_stations = 4096;

struct DiscoveryResult {
  std::vector<Announcement> stations;
  // A listed MAC announced again with other contents: not listed, but told.
  std::vector<Announcement> others;
  // Where each station was heard, "eth1 (192.168.2.10/24)"; empty where the
  // system did not say. One for each of stations.
  std::vector<std::string> heard_on;
  bool ended_by_deadline = false;
  bool list_full = false;
  std::uint64_t answers_lost = 0;  // dropped by the system for want of buffer room
};

// Throws NetworkError when the exchange fails.
DiscoveryResult Discover(const DiscoveryOptions& options);

// Discover, saying on err when the search was cut short.
DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err);

// The findings about each listed station, seen from this PC's adapters.
std::vector<std::vector<std::string>> FindingsOf(const DiscoveryResult& result);

const Announcement* FindStation(const DiscoveryResult& result, const MacBytes& mac);

// The adapters named, by the system's index; a UsageError that names the
// adapters that can broadcast when one named cannot. Throws NetworkError when
// the list of adapters cannot be read.
std::variant<std::vector<unsigned>, UsageError> InterfaceIndexes(const std::vector<std::string>& names);

// The exchange settings for these options, through options.interface_indexes.
ExchangeSettings SettingsFor(const DiscoveryOptions& options);

// Sends the station its configuration request and returns the answer, empty
// when none came within the answer wait.
std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings,
                                            const DiscoveryOptions& options);

}  // namespace nimbrel::cli
