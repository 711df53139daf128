// A far site's stations for the main window (site_search.h).
#include "site_search.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <utility>

namespace nimbrel::app {

namespace {

// As many as the device table holds, as a search of this PC's hands on.
void Hand(SearchFeed& feed, std::vector<FarStation> stations) {
  // Capped at the device table's capacity, so stations beyond it are dropped from the end.
  if (stations.size() > static_cast<std::size_t>(DeviceTable::capacity)) stations.resize(DeviceTable::capacity);
  for (FarStation& station : stations) {
    // Each far station is encoded again as an announcement datagram so that the feed treats it as
    // a local answer, with no interface and the station itself kept alongside.
    const AnnouncementBytes bytes = EncodeAnnouncement(station.announced);
    feed.Add({.datagram = {bytes.begin(), bytes.end()},
              .heard_on = std::nullopt,
              .far_station = std::make_shared<const FarStation>(std::move(station))});
  }
}

SearchEnd Failed(const QString& text) {
  SearchEnd end;
  end.outcome.end = CollectEnd::failed;
  end.failure.emplace(text.toStdString());
  return end;
}

}  // namespace

void RunSiteSearch(SearchFeed& feed, const FarSite& site, bool retained, const std::stop_token& stop,
                   const AgentHeard& heard) {
  try {
    if (retained) {
      const auto connection = ConnectToBroker(site.broker);
      const remote::CachedSite cached = remote::ReadCachedStations(*connection, site.Name());
      // Disconnected before the checks below, so a throw leaves no connection open; its settings
      // are still read for the message.
      connection->Disconnect();
      heard(cached.agent, cached.agent_known);
      std::vector<FarStation> stations;
      for (const remote::StationRecord& record : cached.stations)
        if (auto station = FarStationFromRecord(record)) stations.push_back(std::move(*station));
      // Cached stations are handed on before the agent's state is checked, so an offline agent's
      // last published stations still show while the failure ends the feed.
      Hand(feed, std::move(stations));
      if (!cached.agent_known)
        throw remote::RemoteError(remote::FailureKind::agent_offline,
                                  "No agent of site " + site.Name() + " has ever connected to the broker at " +
                                      remote::BrokerText(connection->settings().address) + ".");
      if (!cached.agent.status.online)
        throw remote::RemoteError(remote::FailureKind::agent_offline, remote::OfflineSentence(cached.agent));
    } else {
      const remote::Response response = AskSite(site, SiteSearchRequest(), stop);
      std::vector<FarStation> stations = FarStationsFromJsonArray(response.out);
      // Only an empty list with a non-zero exit is a failure; stations returned with a non-zero
      // exit are still listed.
      if (stations.empty() && response.exit_status != 0)
        throw remote::RemoteError(
            remote::FailureKind::other,
            "The agent's search failed: " + (response.err.empty() ? std::string("no reason given.") : response.err));
      Hand(feed, std::move(stations));
    }
    // An empty SearchEnd marks success; the catch blocks end the feed with a failure text instead.
    feed.End({});
  } catch (const remote::RemoteError& failure) {
    feed.End(Failed(SiteTroubleText(site.Name(), failure)));
  } catch (const std::exception& failure) {
    feed.End(Failed(
        QStringLiteral("Site %1: %2").arg(QString::fromStdString(site.Name()), QString::fromUtf8(failure.what()))));
  }
}

}  // namespace nimbrel::app
