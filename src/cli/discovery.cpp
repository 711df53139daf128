/*
 * Connects the command line's discovery options to the network search and the station memory.
 * SettingsFor turns options into exchange settings with an absolute deadline, and Discover runs
 * the search. DiscoverAndRemember warns on err of every way the search was cut short, then records
 * it in options.memory, when set, with the adapters it covered. SendConfiguration records its
 * request the same way, and FindingsOf adds weak-link notes to each station's findings.
 */
#include "cli/discovery.h"

#include <algorithm>
#include <array>
#include <set>

#include "cli/output.h"
#include "core/net/broadcast_interfaces.h"
#include "core/net/errors.h"
#include "core/stations/findings.h"
#include "core/net/host_adapters.h"
#include "core/text/text_bytes.h"
#include "store/memory.h"

namespace nimbrel::cli {

std::variant<std::vector<unsigned>, UsageError> InterfaceIndexes(const std::vector<std::string>& names) {
  std::vector<unsigned> indexes;
  // No names means no restriction: an empty list returns without reading the system's adapters.
  if (names.empty()) return indexes;
  const auto known = ReadIPv4Interfaces();
  for (const auto& name : names) {
    const auto found =
        std::find_if(known.begin(), known.end(), [&](const auto& adapter) { return adapter.name == name; });
    if (found == known.end()) {
      std::string listed;
      // The error lists every IPv4 adapter that is up, comma-separated, to show which names are
      // accepted.
      for (const auto& adapter : known) listed += (listed.empty() ? "" : ", ") + adapter.name;
      return UsageError{"no IPv4 adapter named '" + name + "' is up. " +
                        (listed.empty() ? std::string("None is.") : "The adapters are: " + listed + ".")};
    }
    // An index met twice, whether by naming an adapter twice or by two entries sharing one, is
    // kept once, in order of first mention.
    if (std::find(indexes.begin(), indexes.end(), found->index) == indexes.end()) indexes.push_back(found->index);
  }
  return indexes;
}

ExchangeSettings SettingsFor(const DiscoveryOptions& options) {
  ExchangeSettings settings;
  settings.wait = options.wait;
  settings.rounds = options.rounds;
  // The deadline is fixed when the settings are built, so each call starts a fresh budget: a 5 s
  // deadline built at time t ends at t+5 s however long earlier searches took.
  settings.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.deadline);
  settings.interfaces = options.interface_indexes;
  return settings;
}

DiscoveryResult Discover(const DiscoveryOptions& options) { return SearchStations(SettingsFor(options)); }

void WarnOfTrouble(const SendTrouble& trouble, std::ostream& err) {
  for (const std::string& sentence : DescribeTrouble(trouble)) err << message_prefix << "warning: " << sentence << '\n';
}

namespace {

// The adapters a search went through: those named, or every one that can
// broadcast; not known when that list cannot be read or is empty.
store::SearchScope ScopeOf(const DiscoveryOptions& options) {
  // known starts true for named adapters, since the scope is exactly the names given.
  store::SearchScope scope{options.interfaces, true};
  if (!scope.adapters.empty()) return scope;
  try {
    for (const BroadcastInterface& adapter : ReadBroadcastInterfaces()) scope.adapters.push_back(adapter.name);
  } catch (const NetworkError&) {
  }
  scope.known = !scope.adapters.empty();
  return scope;
}

}  // namespace

DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err) {
  return DiscoverAndRemember(options, err).result;
}

RememberedSearch DiscoverAndRemember(const DiscoveryOptions& options, std::ostream& err) {
  RememberedSearch remembered{Discover(options), {}};
  const DiscoveryResult& result = remembered.result;
  WarnOfTrouble(result.trouble, err);
  if (result.ended_by_deadline)
    err << message_prefix << "warning: the search reached its deadline of " << options.deadline.count() << " s; the "
        << result.stations.size() << " station(s) received so far are listed.\n";
  if (result.list_full)
    err << message_prefix << "warning: more than " << max_listed_stations
        << " different stations answered; only the first ones are listed.\n";
  if (result.answers_lost > 0)
    err << message_prefix << "warning: " << result.answers_lost
        << " answer(s) were lost: the system's receive buffer was full, so stations may be missing. "
           "Run the search again; to keep every answer, let a socket have 4 MB "
           "(sysctl -w net.core.rmem_max=4194304).\n";
  // Recording comes after all warnings, and only a search that did not throw reaches it.
  if (options.memory) remembered.changes = options.memory->RecordSearch(result, ScopeOf(options));
  return remembered;
}

std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings, unsigned heard_via,
                                            const DiscoveryOptions& options, std::ostream& err) {
  ReceivedAnswer answer = nimbrel::SendConfiguration(mac, settings, heard_via, SettingsFor(options));
  WarnOfTrouble(answer.trouble, err);
  if (options.memory)
    options.memory->RecordConfiguration(mac, settings, IsConfigurationReply(DecodeAnswerText(answer.bytes)));
  return std::move(answer.bytes);
}

std::vector<std::vector<std::string>> FindingsOf(const DiscoveryResult& result) {
  // With no stations no findings are computed, so the host adapters are not even read.
  if (result.stations.empty()) return {};
  std::vector<Announcement> heard = result.stations;
  // Other announcements join only as context. The resize below keeps the first stations.size()
  // entries, so findings[i] stays with stations[i].
  heard.insert(heard.end(), result.others.begin(), result.others.end());
  auto findings = FindingsAbout(heard, ReadHostAdapters());
  findings.resize(result.stations.size());
  const auto weak = WeakLinks(result);
  // The weak-link notes for a station are appended after its other findings.
  for (std::size_t i = 0; i < findings.size(); ++i)
    findings[i].insert(findings[i].end(), weak[i].begin(), weak[i].end());
  return findings;
}

}  // namespace nimbrel::cli
