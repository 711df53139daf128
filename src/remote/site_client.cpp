// Requests, site lists and cached stations through the broker (site_client.h).
#include "remote/site_client.h"

#include <algorithm>
#include <map>
#include <random>
#include <thread>
#include <variant>

#include "remote/topics.h"

namespace nimbrel::remote {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Once the fence is acknowledged, the retained messages of the filters
// before it have come: the broker answers subscriptions in order and sends
// a filter's retained messages right after its acknowledgement. A list that
// is still short of `enough` then waits for quiet.
constexpr milliseconds retained_quiet{300};
// The whole read of retained messages ends after ten seconds with whatever has come, without an
// error.
constexpr milliseconds longest_retained_wait{10'000};

// Returns the retained messages of the filters, in arrival order. The wait ends once every filter
// and the fence are acknowledged and either enough messages have come or 300 ms pass with nothing
// new.
std::vector<ReceivedMessage> ReadRetained(BrokerConnection& connection, const std::vector<std::string>& filters,
                                          std::size_t enough = 0) {
  // QoS 0 for what is only read: no window of messages in flight holds them back.
  for (const auto& filter : filters) connection.Subscribe(filter, filter.find("/responses/") == std::string::npos ? 0 : 1);
  // The fence is a topic with a fresh random name, so it holds no retained message; its
  // acknowledgement only marks the end of the filters' retained messages.
  connection.Subscribe(std::string(topic_root) + "fence/" + NewRandomId(), 0);
  std::vector<ReceivedMessage> messages;
  std::size_t acknowledged = 0;
  const auto give_up = Clock::now() + longest_retained_wait;
  while (Clock::now() < give_up) {
    // The filters plus the fence make filters.size() + 1 acknowledgements. For example, with three
    // filters the fence is passed on the fourth acknowledgement.
    const bool fenced = acknowledged > filters.size();
    if (fenced && messages.size() >= enough) break;
    const auto event = connection.NextEvent(fenced ? retained_quiet : milliseconds(1000));
    // Before the fence a quiet second is normal, unless the connection has dropped.
    if (!event) {
      if (fenced) break;
      if (!connection.connected())
        throw RemoteError(FailureKind::unreachable, "The connection to the broker ended while reading.");
      continue;
    }
    if (event->type == ConnectionEvent::Type::subscribed) ++acknowledged;
    if (event->type == ConnectionEvent::Type::disconnected) throw RemoteError(FailureKind::unreachable, event->why + ".");
    if (event->type == ConnectionEvent::Type::message) messages.push_back(std::move(event->message));
  }
  return messages;
}

// Files a retained agent status or "seen" time under its site.
void Note(std::map<std::string, SiteSummary>& sites, const ReceivedMessage& message) {
  const auto site = SiteOfTopic(message.topic);
  // An empty payload is a cleared retained message, and it is skipped. A "seen" payload that does
  // not read as an ISO time is dropped, and an undecodable status leaves the summary as it was.
  if (!site || message.payload.empty()) return;
  SiteSummary& summary = sites[*site];
  summary.site = *site;
  if (message.topic == AgentTopic(*site)) {
    const auto decoded = DecodeAgentStatus(message.payload);
    if (const auto* status = std::get_if<AgentStatus>(&decoded)) summary.status = *status;
  } else if (message.topic == AgentSeenTopic(*site) && ParseIsoTime(message.payload)) {
    summary.seen = message.payload;
  }
}

}  // namespace

// Eight draws, of which only the low 16 bits of each are used, low nibble first. This gives 8 × 4
// = 32 hexadecimal digits.
std::string NewRandomId() {
  std::random_device random;
  std::string id;
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const unsigned value = random();
    for (int k = 0; k < 4; ++k) id += digits[(value >> (4 * k)) & 0xF];
  }
  return id;
}

std::string AgentState(const SiteSummary& summary) {
  if (summary.status.online) return "online";
  // The agent's own "since" comes first; the broker's "seen" time stands in only when the agent
  // gave none.
  const std::string since = !summary.status.since.empty() ? summary.status.since : summary.seen;
  return since.empty() ? "offline" : "offline since " + since;
}

std::string OfflineSentence(const SiteSummary& summary) {
  std::string sentence = "The agent of site " + summary.site + " is " + AgentState(summary);
  // The note in brackets tells the reader that the time is the broker's last contact, not the
  // moment the agent went offline.
  if (summary.status.since.empty() && !summary.seen.empty()) sentence += " (when it was last heard)";
  return sentence + ": nothing was sent to it.";
}

Response AskAgent(BrokerConnection& connection, const std::string& site, Request request, std::uint32_t expiry_seconds,
                  const std::stop_token& stop) {
  // Without a fixed client id the response topic is new for each call, so no earlier retained
  // answer can match.
  const std::string client_id = connection.settings().client_id.empty() ? NewRandomId() : connection.settings().client_id;
  const std::string response_topic = ResponseTopic(site, client_id);
  const std::vector<std::string> filters{AgentTopic(site), AgentSeenTopic(site), response_topic};
  std::map<std::string, SiteSummary> sites;
  for (const auto& message : ReadRetained(connection, filters)) Note(sites, message);
  SiteSummary& agent = sites[site];
  agent.site = site;
  // The default summary created by sites[site] has no version, is not online and has no "seen"
  // time; that combination means nothing at all was found for the site.
  if (agent.status.version.empty() && !agent.status.online && agent.seen.empty())
    throw RemoteError(FailureKind::agent_offline, "No agent of site " + site + " has ever connected to the broker at " +
                                                      BrokerText(connection.settings().address) +
                                                      ": nothing was sent. Check the site's name (nimbrel sites).");
  if (!agent.status.online) throw RemoteError(FailureKind::agent_offline, OfflineSentence(agent));

  if (request.id.empty()) request.id = NewRandomId();
  // The request carries its expiry as an absolute UTC time. For example, 30 s from 18:20:05 gives
  // 18:20:35. The same span bounds the local wait below.
  request.expires = IsoTime(UnixNow() + expiry_seconds);
  const OutgoingMessage outgoing{.topic = RequestsTopic(site),
                                 .payload = EncodeRequest(request),
                                 .retain = false,
                                 .qos = 1,
                                 .response_topic = response_topic,
                                 .correlation = request.id,
                                 .expiry_seconds = expiry_seconds};
  // sent_id is matched against the broker's publish acknowledgement below, and it is replaced when
  // the request is sent again.
  int sent_id = connection.Publish(outgoing);
  // After a new connection to the broker the request goes again once the
  // agent is seen online: it subscribes before it says so.
  bool send_when_online = false;
  const auto expires = Clock::now() + std::chrono::seconds(expiry_seconds);
  // Each pass waits at most a second, so a stop asked is seen within about a second.
  while (Clock::now() < expires) {
    if (stop.stop_requested())
      throw RemoteError(FailureKind::other, "The wait for the agent of site " + site + " was stopped.");
    const auto left = std::chrono::duration_cast<milliseconds>(expires - Clock::now());
    if (!connection.connected()) {
      // The broker went away: connect again and send the same request; the
      // agent carries out an id once and answers a repeat from its record.
      std::string why;
      // A failed attempt waits half a second at most, never past the deadline, before it tries
      // again.
      if (!connection.TryReconnect(std::min(left, milliseconds(5000)), why)) {
        std::this_thread::sleep_for(std::min(left, milliseconds(500)));
        continue;
      }
      // Subscriptions are made again on the new connection. The resend waits until the agent's
      // status shows it online.
      for (const auto& filter : filters) connection.Subscribe(filter);
      send_when_online = true;
      continue;
    }
    const auto event = connection.NextEvent(std::min(left, milliseconds(1000)));
    // An MQTT v5 reason code of 128 or more on this publish is a refusal; it is read as the user's
    // lack of permission for this site.
    if (event && event->type == ConnectionEvent::Type::published && event->message_id == sent_id &&
        event->reason >= 128)
      throw RemoteError(FailureKind::refused, "The broker at " + BrokerText(connection.settings().address) +
                                                  " refused the request: user " + connection.settings().user +
                                                  " is not allowed to send requests to site " + site +
                                                  ". Nothing was carried out.");
    if (!event || event->type != ConnectionEvent::Type::message) continue;
    const ReceivedMessage& message = event->message;
    if (message.topic == AgentTopic(site)) {
      Note(sites, message);
      if (sites[site].status.online) {
        if (send_when_online) sent_id = connection.Publish(outgoing);
        send_when_online = false;
      } else if (!message.retained) {
        throw RemoteError(FailureKind::agent_offline,
                          "The agent of site " + site + " went offline before it answered; whether the request was "
                          "carried out is not known (it is never carried out twice: send it again to learn).");
      }
      continue;
    }
    // Answers to other requests on the same topic are told apart by the correlation, which is the
    // request id.
    if (message.topic != response_topic || message.correlation != request.id) continue;
    auto decoded = DecodeResponse(message.payload);
    if (const auto* problem = std::get_if<std::string>(&decoded)) throw RemoteError(FailureKind::other, *problem);
    return std::get<Response>(std::move(decoded));
  }
  throw RemoteError(FailureKind::no_answer,
                    "No answer came from the agent of site " + site + " within the request's expiry of " +
                        std::to_string(expiry_seconds) +
                        " s. The broker drops an expired request, so it is carried out only if the agent took it "
                        "before; it is never carried out twice.");
}

std::vector<SiteSummary> ReadSites(BrokerConnection& connection) {
  std::map<std::string, SiteSummary> sites;
  // Results come out in site-name order, because the std::map keeps its keys sorted.
  for (const auto& message : ReadRetained(connection, {std::string(all_agents_filter), "nimbrel/v1/+/agent/seen"}))
    Note(sites, message);
  std::vector<SiteSummary> list;
  for (auto& [name, summary] : sites) list.push_back(std::move(summary));
  return list;
}

CachedSite ReadCachedStations(BrokerConnection& connection, const std::string& site) {
  CachedSite cached;
  std::map<std::string, SiteSummary> sites;
  std::map<std::string, StationRecord> stations;
  auto messages = ReadRetained(connection, {AgentTopic(site), AgentSeenTopic(site), StationsFilter(site)});
  // Fewer stations than the agent counted: some may still be on their way.
  const auto counted = [&] {
    std::map<std::string, SiteSummary> status;
    for (const auto& message : messages) Note(status, message);
    return status[site].status.station_count;
  }();
  // The wait continues while the messages number no more than the counted stations, one message
  // being allowed for the status. For example, with a count of 4 and 3 messages, it waits for up
  // to 2 more, stopping at the first 300 ms of quiet.
  for (std::size_t listed = messages.size(); listed < counted + 1;) {
    const auto event = connection.NextEvent(retained_quiet);
    if (!event) break;
    if (event->type == ConnectionEvent::Type::message) {
      messages.push_back(std::move(event->message));
      ++listed;
    }
  }
  for (const auto& message : messages) {
    // A station topic is recognised by the stations filter without its last character. Stations
    // are kept by topic, so the list follows topic order, and a later message for a topic replaces
    // an earlier one.
    if (message.topic.starts_with(StationsFilter(site).substr(0, StationsFilter(site).size() - 1))) {
      if (message.payload.empty()) continue;
      auto record = DecodeStationRecord(message.payload);
      if (auto* kept = std::get_if<StationRecord>(&record)) stations[message.topic] = std::move(*kept);
    } else {
      Note(sites, message);
    }
  }
  // This is read before sites[site] below, which would insert an empty entry and make every site
  // look known.
  cached.agent_known = sites.contains(site);
  cached.agent = sites[site];
  cached.agent.site = site;
  for (auto& [topic, record] : stations) cached.stations.push_back(std::move(record));
  return cached;
}

}  // namespace nimbrel::remote
