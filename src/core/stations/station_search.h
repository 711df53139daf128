// One search for stations as nimbrel and the window's "Apply plan" run it:
// the stations in arrival order, each MAC once, and the configuration
// request that re-addresses one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/net/exchange.h"
#include "core/protocol/messages.h"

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
  // The system index of that adapter, 0 where it is not known. One for each
  // of stations.
  std::vector<unsigned> heard_via;
  // How many of the search's rounds each station answered. One for each of
  // stations.
  std::vector<int> rounds_answered;
  int rounds = 0;  // rounds sent
  SendTrouble trouble;
  bool ended_by_deadline = false;
  bool list_full = false;
  std::uint64_t answers_lost = 0;  // dropped by the system for want of buffer room
};

// Throws NetworkError when the exchange fails.
StationSearch SearchStations(const ExchangeSettings& settings);

const Announcement* FindStation(const StationSearch& result, const MacBytes& mac);

// The system index of the adapter the station with this MAC was heard on, 0
// when it is not listed or the system did not say.
unsigned HeardVia(const StationSearch& result, const MacBytes& mac);

// "Weak link: answered 1 of 3 searches." for each station that answered
// fewer of the search's rounds than were sent; an empty list for the others.
// One for each of stations.
std::vector<std::vector<std::string>> WeakLinks(const StationSearch& result);

// Sends the station its configuration request through the adapter it was
// heard on (ExchangeWithStation), again while no reply comes
// (configuration_sends in all); the answer is empty when none came.
ReceivedAnswer SendConfiguration(const MacBytes& mac, const IPv4Settings& settings, unsigned heard_via,
                                 const ExchangeSettings& exchange);

}  // namespace nimbrel
