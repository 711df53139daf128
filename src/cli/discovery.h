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
#include "core/station_search.h"

namespace nimbrel::cli {

using DiscoveryResult = StationSearch;

// Throws NetworkError when the exchange fails.
DiscoveryResult Discover(const DiscoveryOptions& options);

// Discover, saying on err when the search was cut short.
DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err);

// The findings about each listed station, seen from this PC's adapters.
std::vector<std::vector<std::string>> FindingsOf(const DiscoveryResult& result);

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
