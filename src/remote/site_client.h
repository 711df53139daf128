// What a client asks of a site through the broker: one request to its agent
// and the answer, the list of sites with their agents' state, and the
// stations an agent last saw. nimbrel uses it, and the window can.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "remote/broker_connection.h"
#include "remote/messages.h"

namespace nimbrel::remote {

// A random id of 32 hexadecimal digits.
std::string NewRandomId();

// Sends the request to the site's agent and waits for its answer. Fails
// fast, with a RemoteError, when no agent of the site is known or it is
// offline; when the connection to the broker ends meanwhile it connects
// again and sends the same request (the agent carries out an id once);
// when no answer comes within the expiry, a RemoteError says so. A stop
// asked ends the wait within a second, with a RemoteError.
Response AskAgent(BrokerConnection& connection, const std::string& site, Request request,
                  std::uint32_t expiry_seconds = default_request_expiry_seconds, const std::stop_token& stop = {});

struct SiteSummary {
  std::string site;
  AgentStatus status;
  std::string seen;  // when the agent was last heard, UTC ISO 8601; empty when not known
};

// Every site whose agent left a status on the broker, by name.
std::vector<SiteSummary> ReadSites(BrokerConnection& connection);

struct CachedSite {
  SiteSummary agent;
  bool agent_known = false;
  std::vector<StationRecord> stations;  // ordered by MAC
};

// The stations the site's agent last published, without a new search.
CachedSite ReadCachedStations(BrokerConnection& connection, const std::string& site);

// "online", or "offline since 2026-12-13T18:20:05Z": the state of an agent.
std::string AgentState(const SiteSummary& summary);

// The sentence for a request to an agent that is not online.
std::string OfflineSentence(const SiteSummary& summary);

}  // namespace nimbrel::remote
