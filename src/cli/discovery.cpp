#include "cli/discovery.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/broadcast_interfaces.h"
#include "core/errors.h"
#include "core/findings.h"
#include "core/host_adapters.h"

namespace nimbrel::cli {

ExchangeSettings SettingsFor(const DiscoveryOptions& options) {
  ExchangeSettings settings;
  settings.wait = options.wait;
  settings.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.deadline);
  if (options.all_interfaces) {
    for (const auto& found : ReadBroadcastInterfaces()) settings.interfaces.push_back(found.index);
    if (settings.interfaces.empty()) throw NetworkError({}, "No IPv4 interface is up and able to broadcast.");
  }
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
  const CollectEnd end = BroadcastAndCollect(search, SettingsFor(options),
                                             [&](const CollectionBuffer& buffer, std::size_t length) {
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
    return Collect::more;
  });
  result.ended_by_deadline = end == CollectEnd::deadline;
  return result;
}

DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err) {
  DiscoveryResult result = Discover(options);
  if (result.ended_by_deadline)
    err << "nimbrel: warning: the search reached its deadline of " << options.deadline.count() << " s; the "
        << result.stations.size() << " station(s) received so far are listed.\n";
  if (result.list_full)
    err << "nimbrel: warning: more than " << max_listed_stations
        << " different stations answered; only the first ones are listed.\n";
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
