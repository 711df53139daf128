// One search for stations as nimbrel and the window's "Apply plan" run it:
// the stations in arrival order, each MAC once, and the configuration
// request that re-addresses one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exchange.h"
#include "core/messages.h"

namespace nimbrel {

// More distinct stations than this in one search are not listed: a flood
// of made-up MACs cannot make the list grow without end.
inline constexpr std::size_t max_listed_stations = 4096;

struct StationSearch {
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
StationSearch SearchStations(const ExchangeSettings& settings);

const Announcement* FindStation(const StationSearch& result, const MacBytes& mac);

// Sends the station its configuration request and returns the answer, empty
// when none came within the answer wait.
std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings,
                                            const ExchangeSettings& exchange);

}  // namespace nimbrel
