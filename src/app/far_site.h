// A far site as the window reaches it: through the broker to the site's
// agent, one connection for each exchange, on the exchange runner's thread
// so that the windows never wait for the broker. What the agent says of its
// stations becomes the rows the window lists, as a search of its own would.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/host_adapters.h"
#include "core/protocol/messages.h"
#include "remote/broker_connection.h"
#include "remote/broker_options.h"
#include "remote/messages.h"
#include "remote/site_client.h"

namespace nimbrel::app {

// The site a list came from: the broker's options and the site's agent as
// it was last heard.
struct FarSite {
  remote::BrokerOptions broker;  // with the site's name in broker.site
  remote::AgentStatus agent;

  const std::string& Name() const { return broker.site; }
};

// One station as the agent reported it.
struct FarStation {
  Announcement announced;
  std::string adapter;             // the agent's adapter it was heard on, "eth1 (192.168.50.2/24)"
  std::vector<std::string> notes;  // the agent's findings about it
  std::string label;
  std::string last_seen;  // a retained record's, UTC ISO 8601; empty for a fresh search
};

// A station object of nimbrel discover --json, as an agent writes it; none
// when its MAC or addresses cannot be read.
std::optional<FarStation> FarStationFromJson(std::string_view object);
// Every readable station of such an array.
std::vector<FarStation> FarStationsFromJsonArray(std::string_view array);
// A retained station record.
std::optional<FarStation> FarStationFromRecord(const remote::StationRecord& record);

// A connection to the broker, accepted. Throws RemoteError.
std::unique_ptr<remote::BrokerConnection> ConnectToBroker(const remote::BrokerOptions& broker);

// One request to the site's agent, on a connection of its own; a request
// the agent refused is a RemoteError too. Throws RemoteError.
remote::Response AskSite(const FarSite& site, remote::Request request, const std::stop_token& stop);

// The request of a fresh search whose stations come back as JSON.
remote::Request SiteSearchRequest();

// How a failure to reach a site reads in the window: its kind in a few
// words, then the sentence.
QString SiteTroubleText(const std::string& site, const remote::RemoteError& failure);

// "north (online)", "north (offline since 2026-12-13T18:20:05Z)".
QString SiteChoiceText(const remote::SiteSummary& summary);

// The agent's adapters as the PC's are read, for the IP configuration
// dialog: its name, first address and mask; no gateway is known.
std::vector<HostAdapter> AgentAdapters(const remote::AgentStatus& agent);

}  // namespace nimbrel::app
