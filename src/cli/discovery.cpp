#include "cli/discovery.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "core/broadcast_interfaces.h"
#include "core/errors.h"
#include "core/findings.h"
#include "core/host_adapters.h"

namespace nimbrel::cli {

ExchangeSettings SettingsFor(const DiscoveryOptions& options) {
  ExchangeSettings settings;
  settings.wait = options.wait;
  settings.rounds = options.rounds;
  settings.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.deadline);
  if (options.interfaces.empty()) return settings;
  // A tunnel or point-to-point link carries a request only when named.
  const auto known = ReadIPv4Interfaces();
  for (const auto& name : options.interfaces) {
    const auto found =
        std::find_if(known.begin(), known.end(), [&](const auto& adapter) { return adapter.name == name; });
    if (found == known.end()) {
      std::string names;
      for (const auto& adapter : known) names += (names.empty() ? "" : ", ") + adapter.name;
      throw UsageFailure("no IPv4 adapter named '" + name + "' is up. " +
                         (names.empty() ? std::string("None is.") : "The adapters are: " + names + "."));
    }
    if (std::find(settings.interfaces.begin(), settings.interfaces.end(), found->index) == settings.interfaces.end())
      settings.interfaces.push_back(found->index);
  }
  return settings;
}

DiscoveryResult Discover(const DiscoveryOptions& options) {
  DiscoveryResult result;
  std::set<MacBytes> seen;
  std::set<AnnouncementBytes> heard;
  // For each datagram handed over: the station it is, or none.
  std::vector<std::optional<std::size_t>> station_of;
  const auto search = BuildSearchRequest();
  const CollectOutcome outcome = BroadcastAndCollect(
      search, SettingsFor(options),
      [&](const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface* heard_on) {
        const Announcement announcement = DecodeAnnouncement(std::span(buffer.data(), length));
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
        station_of.back() = result.stations.size();
        result.stations.push_back(announcement);
        result.heard_on.push_back(heard_on ? DescribeInterface(*heard_on) : std::string());
        result.heard_via.push_back(heard_on ? heard_on->index : 0);
        return Collect::more;
      });
  result.ended_by_deadline = outcome.end == CollectEnd::deadline;
  result.answers_lost = outcome.answers_lost;
  result.rounds = outcome.rounds_sent;
  result.trouble = outcome.trouble;
  result.rounds_answered.assign(result.stations.size(), 0);
  for (std::size_t i = 0; i < station_of.size() && i < outcome.rounds_answered.size(); ++i)
    if (station_of[i]) {
      int& answered = result.rounds_answered[*station_of[i]];
      answered = std::max(answered, outcome.rounds_answered[i]);
    }
  return result;
}

void WarnOfTrouble(const SendTrouble& trouble, std::ostream& err) {
  for (const std::string& sentence : DescribeTrouble(trouble)) err << "nimbrel: warning: " << sentence << '\n';
}

DiscoveryResult DiscoverAndWarn(const DiscoveryOptions& options, std::ostream& err) {
  DiscoveryResult result = Discover(options);
  WarnOfTrouble(result.trouble, err);
  if (result.ended_by_deadline)
    err << "nimbrel: warning: the search reached its deadline of " << options.deadline.count() << " s; the "
        << result.stations.size() << " station(s) received so far are listed.\n";
  if (result.list_full)
    err << "nimbrel: warning: more than " << max_listed_stations
        << " different stations answered; only the first ones are listed.\n";
  if (result.answers_lost > 0)
    err << "nimbrel: warning: " << result.answers_lost
        << " answer(s) were lost: the system's receive buffer was full, so stations may be missing. "
           "Run the search again; to keep every answer, let a socket have 4 MB "
           "(sysctl -w net.core.rmem_max=4194304).\n";
  return result;
}

unsigned HeardVia(const DiscoveryResult& result, const MacBytes& mac) {
  const Announcement* station = FindStation(result, mac);
  return station ? result.heard_via[static_cast<std::size_t>(station - result.stations.data())] : 0;
}

std::vector<std::uint8_t> SendConfiguration(const MacBytes& mac, const IPv4Settings& settings, unsigned heard_via,
                                            const DiscoveryOptions& options, std::ostream& err) {
  const auto request = BuildConfigurationRequest(settings.gateway, settings.netmask, settings.ip, mac, settings.dns);
  ReceivedAnswer answer =
      BroadcastAndReceive(request, ExchangeWithStation(heard_via, SettingsFor(options)), configuration_sends);
  WarnOfTrouble(answer.trouble, err);
  return std::move(answer.bytes);
}

std::vector<std::vector<std::string>> FindingsOf(const DiscoveryResult& result) {
  if (result.stations.empty()) return {};
  std::vector<Announcement> heard = result.stations;
  heard.insert(heard.end(), result.others.begin(), result.others.end());
  auto findings = FindingsAbout(heard, ReadHostAdapters());
  findings.resize(result.stations.size());
  for (std::size_t i = 0; i < findings.size() && i < result.rounds_answered.size(); ++i)
    if (auto weak = WeakLinkFinding(result.rounds_answered[i], result.rounds)) findings[i].push_back(std::move(*weak));
  return findings;
}

const Announcement* FindStation(const DiscoveryResult& result, const MacBytes& mac) {
  const auto found = std::find_if(result.stations.begin(), result.stations.end(),
                                  [&](const Announcement& station) { return station.mac == mac; });
  return found == result.stations.end() ? nullptr : &*found;
}

}  // namespace nimbrel::cli
