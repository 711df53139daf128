// One discovery as the command-line tool runs it: the stations in arrival
// order, each MAC once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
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
DiscoveryResult Discover(const DiscoveryOptions& options);

// Tells each thing that went wrong on the way out on err, one warning a line.
void WarnOfTrouble(const SendTrouble& trouble, std::ostream& err);

// Discover, saying on err when the search was cut short, or a send failed.
DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err);

// The findings about each listed station, seen from this PC's adapters, and
// a weak link where it answered fewer rounds than were sent.
std::vector<std::vector<std::string>> FindingsOf(const DiscoveryResult& result);

const Announcement* FindStation(const DiscoveryResult& result, const MacBytes& mac);

// The exchange settings of a search under these options. An adapter named
// that is not up throws UsageFailure naming those that are.
ExchangeSettings SettingsFor(const DiscoveryOptions& options);

// The system index of the adapter the station with this MAC was heard on, 0
// when it is not listed or the system did not say.
unsigned HeardVia(const DiscoveryResult& result, const MacBytes& mac);

// Sends the station its configuration request through the adapter it was
// heard on (ExchangeWithStation), again when no reply came
// (configuration_sends in all), and returns the answer, empty when none
// came. What went wrong on the way out is told on err.
std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings, unsigned heard_via,
                                            const DiscoveryOptions& options, std::ostream& err);

}  // namespace nimbrel::cli
