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
#include "core/protocol/address_validation.h"
#include "core/net/errors.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"
#include "core/stations/station_search.h"
#include "store/store.h"

namespace nimbrel::cli {

using DiscoveryResult = StationSearch;

// Throws NetworkError when the exchange fails.
DiscoveryResult Discover(const DiscoveryOptions& options);

// Tells each thing that went wrong on the way out on err, one warning a line.
void WarnOfTrouble(const SendTrouble& trouble, std::ostream& err);

// One search and what the memory made of it: the events it gave rise to.
struct RememberedSearch {
  DiscoveryResult result;
  std::vector<store::StationEvent> changes;
};

// Discover, saying on err when the search was cut short, or a send failed,
// and remember the search in options.memory, when there is one.
RememberedSearch DiscoverAndRemember(const DiscoveryOptions& options, std::ostream& err);

// DiscoverAndRemember, without the events.
DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err);

// The findings about each listed station, seen from this PC's adapters, and
// a weak link where it answered fewer rounds than were sent.
std::vector<std::vector<std::string>> FindingsOf(const DiscoveryResult& result);

// The adapters named, by the system's index; a UsageError that names the
// adapters that are up when one named is not. A tunnel or point-to-point
// link is among them: it carries a request only when named. Throws
// NetworkError when the list of adapters cannot be read.
std::variant<std::vector<unsigned>, UsageError> InterfaceIndexes(const std::vector<std::string>& names);

// The exchange settings of a search under these options, through
// options.interface_indexes.
ExchangeSettings SettingsFor(const DiscoveryOptions& options);

// Sends the station its configuration request through the adapter it was
// heard on, again while no reply comes (nimbrel::SendConfiguration), and
// returns the answer, empty when none came. What went wrong on the way out
// is told on err. The request and whether it was acknowledged are
// remembered in options.memory, when there is one.
std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings, unsigned heard_via,
                                            const DiscoveryOptions& options, std::ostream& err);

}  // namespace nimbrel::cli
