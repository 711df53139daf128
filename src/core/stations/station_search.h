// One search for stations as nimbrel and the window's "Apply plan" run it:
// the stations in arrival order, each MAC once, and the configuration
// request that re-addresses one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/net/exchange.h"
#include "core/net/host_adapters.h"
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

// The search every caller runs: the search request under `settings`, each
// answer handed over once. The same 26 bytes heard again, in another round
// or through another adapter, are the same station heard again; two
// stations that share a MAC with other contents are two answers, so that
// the finding about a MAC announced twice can be made. Throws NetworkError
// when the exchange fails.
CollectOutcome CollectStations(const ExchangeSettings& settings, const HeardHandler& on_answer);

// CollectStations, listing each MAC once (a plan and a configuration name a
// station by its MAC) and telling the other contents of a listed MAC apart.
// Throws NetworkError when the exchange fails.
StationSearch SearchStations(const ExchangeSettings& settings);

const Announcement* FindStation(const StationSearch& result, const MacBytes& mac);

// The system index of the adapter the station with this MAC was heard on, 0
// when it is not listed or the system did not say.
unsigned HeardVia(const StationSearch& result, const MacBytes& mac);

// What is wrong with each of the first `listed` of `heard`, seen from the
// PC's `adapters` (FindingsAbout, against all of `heard`), and "Weak link:
// answered 1 of 3 searches." where it answered fewer of the search's
// `rounds` than were sent (rounds_answered: one for each listed station).
// The one place where both are made, for the window and nimbrel alike.
std::vector<std::vector<std::string>> StationFindings(std::span<const Announcement> heard, std::size_t listed,
                                                      std::span<const int> rounds_answered, int rounds,
                                                      std::span<const HostAdapter> adapters);

// Sends the station its configuration request through the adapter it was
// heard on (ExchangeWithStation), again while no reply comes
// (configuration_sends in all); the answer is empty when none came.
ReceivedAnswer SendConfiguration(const MacBytes& mac, const IPv4Settings& settings, unsigned heard_via,
                                 const ExchangeSettings& exchange);

}  // namespace nimbrel
