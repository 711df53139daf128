#include "cli/discovery.h"

#include <algorithm>
#include <array>
#include <set>

#include "cli/output.h"
#include "core/broadcast_interfaces.h"
#include "core/errors.h"
#include "core/findings.h"
#include "core/host_adapters.h"

namespace nimbrel::cli {

std::variant<std::vector<unsigned>, UsageError> InterfaceIndexes(const std::vector<std::string>& names) {
  std::vector<unsigned> indexes;
  if (names.empty()) return indexes;
  const auto known = ReadBroadcastInterfaces();
  for (const auto& name : names) {
    const auto found =
        std::find_if(known.begin(), known.end(), [&](const auto& adapter) { return adapter.name == name; });
    if (found == known.end()) {
      std::string listed;
      for (const auto& adapter : known) listed += (listed.empty() ? "" : ", ") + adapter.name;
      return UsageError{"no IPv4 adapter named '" + name + "' is up and able to broadcast. " +
                        (listed.empty() ? std::string("None is.") : "The adapters are: " + listed + ".")};
    }
    if (std::find(indexes.begin(), indexes.end(), found->index) == indexes.end()) indexes.push_back(found->index);
  }
  return indexes;
}

ExchangeSettings SettingsFor(const DiscoveryOptions& options) {
  ExchangeSettings settings;
  settings.wait = options.wait;
  settings.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.deadline);
  settings.interfaces = options.interface_indexes;
  return settings;
}

namespace {

// The whole announcement, to tell a repeat from a different one quickly.
using AnnouncementKey = std::array<std::uint8_t, 26>;

AnnouncementKey KeyOf(const Announcement& announcement) {
  AnnouncementKey key{};
  auto at = key.begin();
  for (const auto* part : {announcement.id.data(), announcement.gateway.data(), announcement.netmask.data(),
                           announcement.ip.data(), announcement.dns.data()})
    at = std::copy_n(part, 4, at);
  std::copy_n(announcement.mac.data(), 6, at);
  return key;
}

}  // namespace

DiscoveryResult Discover(const DiscoveryOptions& options) {
  DiscoveryResult result;
  std::set<MacBytes> seen;
  std::set<AnnouncementKey> heard;
  const auto search = BuildSearchRequest();
  const CollectOutcome outcome = BroadcastAndCollect(
      search, SettingsFor(options),
      [&](const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface* heard_on) {
        const Announcement announcement = DecodeAnnouncement(std::span(buffer.data(), length));
        if (seen.contains(announcement.mac)) {
          if (result.others.size() < max_listed_stations && heard.insert(KeyOf(announcement)).second)
            result.others.push_back(announcement);
          return Collect::more;
        }
        if (result.stations.size() == max_listed_stations) {
          result.list_full = true;
          return Collect::more;  // keep draining, so the deadline still says when answers stop
        }
        seen.insert(announcement.mac);
        heard.insert(KeyOf(announcement));
        result.stations.push_back(announcement);
        result.heard_on.push_back(heard_on ? DescribeInterface(*heard_on) : std::string());
        return Collect::more;
      });
  result.ended_by_deadline = outcome.end == CollectEnd::deadline;
  result.answers_lost = outcome.answers_lost;
  return result;
}

DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err) {
  DiscoveryResult result = Discover(options);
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
  return result;
}

std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings,
                                            const DiscoveryOptions& options) {
  const auto request = BuildConfigurationRequest(settings.gateway, settings.netmask, settings.ip, mac, settings.dns);
  return BroadcastAndReceive(request, SettingsFor(options));
}

std::vector<std::vector<std::string>> FindingsOf(const DiscoveryResult& result) {
  if (result.stations.empty()) return {};
  std::vector<Announcement> heard = result.stations;
  heard.insert(heard.end(), result.others.begin(), result.others.end());
  auto findings = FindingsAbout(heard, ReadHostAdapters());
  findings.resize(result.stations.size());
  return findings;
}

const Announcement* FindStation(const DiscoveryResult& result, const MacBytes& mac) {
  const auto found = std::find_if(result.stations.begin(), result.stations.end(),
                                  [&](const Announcement& station) { return station.mac == mac; });
  return found == result.stations.end() ? nullptr : &*found;
}

}  // namespace nimbrel::cli
