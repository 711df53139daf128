// One search for stations, and the request that re-addresses one
// (station_search.h).
#include "core/stations/station_search.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>

#include "core/net/broadcast_interfaces.h"
#include "core/stations/findings.h"

namespace nimbrel {

// Every search sends the same request built by BuildSearchRequest; the handler decides what is
// kept.
CollectOutcome CollectStations(const ExchangeSettings& settings, const HeardHandler& on_answer) {
  const auto search = BuildSearchRequest();
  return BroadcastAndCollect(search, settings, on_answer);
}

StationSearch SearchStations(const ExchangeSettings& settings) {
  StationSearch result;
  std::set<MacBytes> seen;
  // Keyed by the encoded 26 bytes, so an exact repeat is recognized whatever round or adapter
  // brought it.
  std::set<AnnouncementBytes> heard;
  // For each datagram handed over: the station it is, or none.
  std::vector<std::optional<std::size_t>> station_of;
  const CollectOutcome outcome = CollectStations(
      settings, [&](const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface* heard_on) {
        const Announcement announcement = DecodeAnnouncement(std::span(buffer.data(), length));
        // One entry per datagram, added before any early return, so that entry i lines up with
        // outcome.rounds_answered[i] below; it stays empty for datagrams that list no station.
        station_of.emplace_back();
        if (seen.contains(announcement.mac)) {
          if (result.others.size() < max_listed_stations && heard.insert(EncodeAnnouncement(announcement)).second)
            result.others.push_back(announcement);
          return Collect::more;
        }
        if (result.stations.size() == max_listed_stations) {
          result.list_full = true;
          return Collect::more;  // keep draining, so the deadline still says when answers stop
        }
        seen.insert(announcement.mac);
        heard.insert(EncodeAnnouncement(announcement));
        // Taken before push_back, so it is the index the new station gets.
        station_of.back() = result.stations.size();
        result.stations.push_back(announcement);
        result.heard_on.push_back(heard_on ? DescribeInterface(*heard_on) : std::string());
        // heard_via stays parallel to stations, with 0 where the interface is unknown.
        result.heard_via.push_back(heard_on ? heard_on->index : 0);
        return Collect::more;
      });
  result.ended_by_deadline = outcome.end == CollectEnd::deadline;
  result.answers_lost = outcome.answers_lost;
  result.rounds = outcome.rounds_sent;
  result.trouble = outcome.trouble;
  result.rounds_answered.assign(result.stations.size(), 0);
  // Each station takes the count recorded for the datagram that listed it. The loop stops at the
  // shorter of the two lists, leaving 0 for the rest.
  for (std::size_t i = 0; i < station_of.size() && i < outcome.rounds_answered.size(); ++i)
    if (station_of[i]) {
      int& answered = result.rounds_answered[*station_of[i]];
      answered = std::max(answered, outcome.rounds_answered[i]);
    }
  return result;
}

ReceivedAnswer SendConfiguration(const MacBytes& mac, const IPv4Settings& settings, unsigned heard_via,
                                 const ExchangeSettings& exchange) {
  const auto request = BuildConfigurationRequest(settings.gateway, settings.netmask, settings.ip, mac, settings.dns);
  // ExchangeWithStation aims the request at the adapter index heard_via, and it is sent up to
  // configuration_sends times in all while no reply comes.
  return BroadcastAndReceive(request, ExchangeWithStation(heard_via, exchange), configuration_sends);
}

unsigned HeardVia(const StationSearch& result, const MacBytes& mac) {
  const Announcement* station = FindStation(result, mac);
  // The station's offset in stations indexes the parallel heard_via; an unlisted MAC gives 0.
  return station ? result.heard_via[static_cast<std::size_t>(station - result.stations.data())] : 0;
}

std::vector<std::vector<std::string>> StationFindings(std::span<const Announcement> heard, std::size_t listed,
                                                      std::span<const int> rounds_answered, int rounds,
                                                      std::span<const HostAdapter> adapters) {
  // Nothing listed yields an empty list without calling FindingsAbout.
  if (listed == 0) return {};
  auto findings = FindingsAbout(heard, adapters);
  // Findings are made against every heard announcement, so shared addresses and MACs among
  // unlisted ones are caught, then cut to the first listed: with 5 heard and 3 listed, 3 lists
  // remain.
  findings.resize(listed);
  // A station beyond rounds_answered gets no weak-link check.
  for (std::size_t i = 0; i < listed && i < rounds_answered.size(); ++i)
    if (auto weak = WeakLinkFinding(rounds_answered[i], rounds)) findings[i].push_back(std::move(*weak));
  return findings;
}

const Announcement* FindStation(const StationSearch& result, const MacBytes& mac) {
  const auto found = std::find_if(result.stations.begin(), result.stations.end(),
                                  [&](const Announcement& station) { return station.mac == mac; });
  return found == result.stations.end() ? nullptr : &*found;
}

}  // namespace nimbrel
