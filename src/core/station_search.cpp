/*
 * Runs one broadcast search, lists each answering station once by MAC in arrival order, and sends
 * the configuration request that re-addresses one of them. SearchStations hands
 * BroadcastAndCollect a handler that decodes every datagram and sorts it through two sets: the
 * MACs already listed, and the whole announcements already heard, as packed by KeyOf. A new MAC
 * goes to stations along with the text of the interface it came in on. A known MAC with new
 * contents goes to others. FindStation then looks a MAC up among the listed stations.
 */
#include "core/station_search.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>

#include "core/broadcast_interfaces.h"

namespace nimbrel {

namespace {

// The whole announcement, to tell a repeat from a different one quickly.
using AnnouncementKey = std::array<std::uint8_t, 26>;

// Packs id, gateway, mask, address and DNS at four bytes each, then the six-byte MAC: 5 × 4 + 6 =
// 26, which fills the key exactly.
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

StationSearch SearchStations(const ExchangeSettings& settings) {
  StationSearch result;
  std::set<MacBytes> seen;
  std::set<AnnouncementKey> heard;
  const auto search = BuildSearchRequest();
  const CollectOutcome outcome = BroadcastAndCollect(
      search, settings, [&](const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface* heard_on) {
        const Announcement announcement = DecodeAnnouncement(std::span(buffer.data(), length));
        if (seen.contains(announcement.mac)) {
          // An exact repeat is dropped. New contents under a known MAC are kept only while others
          // still has room.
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
        // Keeps heard_on parallel to stations, with an empty text when no interface was reported.
        result.heard_on.push_back(heard_on ? DescribeInterface(*heard_on) : std::string());
        return Collect::more;
      });
  result.ended_by_deadline = outcome.end == CollectEnd::deadline;
  result.answers_lost = outcome.answers_lost;
  return result;
}

std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings,
                                            const ExchangeSettings& exchange) {
  const auto request = BuildConfigurationRequest(settings.gateway, settings.netmask, settings.ip, mac, settings.dns);
  return BroadcastAndReceive(request, exchange);
}

const Announcement* FindStation(const StationSearch& result, const MacBytes& mac) {
  const auto found = std::find_if(result.stations.begin(), result.stations.end(),
                                  [&](const Announcement& station) { return station.mac == mac; });
  return found == result.stations.end() ? nullptr : &*found;
}

}  // namespace nimbrel
