// The agent's loop (agent.h).
#include "agent/agent.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "agent/request_ledger.h"
#include "agent/request_runner.h"
#include "agent/station_records.h"
#include "cli/discovery.h"
#include "cli/output.h"
#include "core/net/broadcast_interfaces.h"
#include "core/net/errors.h"
#include "core/text/address_text.h"
#include "remote/broker_connection.h"
#include "remote/messages.h"
#include "remote/topics.h"

namespace nimbrel::agent {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Failed connects wait 1, 2, 4, 8, 16, 32 and then 60 seconds for every later attempt, until one
// succeeds and the wait returns to 1.
constexpr seconds first_back_off{1};
constexpr seconds longest_back_off{60};

// std::endl flushes each line, so a supervisor reading standard error sees events as they happen.
void Say(const std::string& line) { std::cerr << "nimbrel-agent: " << line << std::endl; }

// Retained with QoS 1, so the broker keeps the last status for any subscriber that arrives later;
// it carries no response topic, correlation or expiry.
remote::OutgoingMessage RetainedMessage(std::string topic, std::string payload) {
  return {.topic = std::move(topic), .payload = std::move(payload), .retain = true, .qos = 1,
          .response_topic = {}, .correlation = {}, .expiry_seconds = std::nullopt};
}

std::vector<remote::AgentAdapter> Adapters() {
  std::vector<remote::AgentAdapter> adapters;
  try {
    for (const auto& adapter : ReadIPv4Interfaces())
      if (adapter.can_broadcast)
        adapters.push_back({adapter.name, IPv4Text(adapter.address) + "/" + std::to_string(adapter.prefix_length)});
  } catch (const NetworkError& failure) {
    Say(std::string("the adapter list cannot be read: ") + failure.what());
  }
  return adapters;
}

class Agent {
 public:
  // options_ keeps a reference, so the options must outlive the Agent; the ledger lives in the
  // state directory as requests.sqlite.
  Agent(const AgentOptions& options, remote::BrokerSettings settings)
      : options_(options),
        connection_(std::move(settings)),
        records_(options.site, options.home_assistant),
        ledger_(options.state_directory + "/requests.sqlite") {
    status_.version = NIMBREL_VERSION;
  }

  // Each pass does one thing: connect when not connected, search when one is due, or else wait for
  // one broker event; stop is checked at the top of every pass. The first search is due at once.
  int Run(const std::atomic<bool>& stop) {
    auto next_search = Clock::now();
    seconds back_off = first_back_off;
    while (!stop) {
      if (!connection_.connected()) {
        std::string why;
        if (!Connect(why)) {
          Say(why + " Trying again in " + std::to_string(back_off.count()) + " s.");
          // Sleeps in 100 ms steps so that a stop during back-off is noticed within about that
          // long.
          for (auto until = Clock::now() + back_off; Clock::now() < until && !stop;)
            std::this_thread::sleep_for(milliseconds(100));
          back_off = std::min(back_off * 2, longest_back_off);
          continue;
        }
        back_off = first_back_off;
        Say("connected to " + remote::BrokerText(connection_.settings().address) + " as site " + options_.site + ".");
        // Runs after the first connection and after every reconnect, so the subscription and the
        // retained messages are restored each time.
        OnConnected();
      }
      if (Clock::now() >= next_search) {
        Search();
        // The interval is counted from the end of a search, so a slow search pushes the next one
        // back by its own length.
        next_search = Clock::now() + seconds(options_.interval_seconds);
        continue;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(next_search - Clock::now());
      // Waits no more than 200 ms, so stop and the search time are checked at least that often; no
      // event means the wait ran out.
      const auto event = connection_.NextEvent(std::min(left, milliseconds(200)));
      if (!event) continue;
      if (event->type == remote::ConnectionEvent::Type::disconnected) Say(event->why + ".");
      if (event->type == remote::ConnectionEvent::Type::message) OnMessage(event->message);
    }
    // A graceful stop publishes a retained offline status before disconnecting; an agent that
    // vanishes leaves the will set up in RunAgent instead.
    if (connection_.connected()) {
      status_.online = false;
      status_.since = remote::IsoTime(remote::UnixNow());
      Publish(RetainedMessage(remote::AgentTopic(options_.site), remote::EncodeAgentStatus(status_)));
      connection_.Disconnect();
      Say("stopped; the site is shown offline.");
    }
    return 0;
  }

 private:
  // The first attempt uses Connect, which reports failure by throwing; tried_ is set before it, so
  // every later attempt, even after a failed first one, goes through TryReconnect, which puts its
  // reason in why.
  bool Connect(std::string& why) {
    try {
      if (!tried_) {
        tried_ = true;
        connection_.Connect(seconds(10));
        return true;
      }
      return connection_.TryReconnect(seconds(10), why);
    } catch (const remote::RemoteError& failure) {
      why = failure.what();
      return false;
    }
  }

  // A publish that fails is only said, so one lost message never ends the loop.
  void Publish(const remote::OutgoingMessage& message) {
    try {
      connection_.Publish(message);
    } catch (const remote::RemoteError& failure) {
      Say(failure.what());
    }
  }

  // The adapters are read again each time, since addresses can change between searches; the status
  // and the time last seen are both retained.
  void PublishStatus() {
    status_.adapters = Adapters();
    status_.station_count = records_.size();
    Publish(RetainedMessage(remote::AgentTopic(options_.site), remote::EncodeAgentStatus(status_)));
    Publish(RetainedMessage(remote::AgentSeenTopic(options_.site), remote::IsoTime(remote::UnixNow())));
  }

  // Subscribes with QoS 1 before publishing, then republishes every station record so the broker
  // holds the current set after a reconnect.
  void OnConnected() {
    connection_.Subscribe(remote::RequestsTopic(options_.site), 1);
    status_.online = true;
    status_.since = remote::IsoTime(remote::UnixNow());
    PublishStatus();
    for (const auto& message : records_.All()) Publish(message);
  }

  // Discovery output is written with the same JSON writer the command line uses and parsed back,
  // so entry i of the list is station i's JSON, dumped compact with non-ASCII escaped. Records are
  // updated even when the connection has dropped during the search; their messages then go out
  // with the next OnConnected. Any exception is said and the loop carries on.
  void Search() {
    try {
      const cli::DiscoveryOptions options;
      const cli::DiscoveryResult result = cli::Discover(options);
      const auto findings = cli::FindingsOf(result);
      std::ostringstream json;
      cli::WriteStations(json, result.stations, cli::Format::json, result.heard_on, findings);
      const auto list = nlohmann::ordered_json::parse(json.str());
      std::vector<FoundStation> found;
      for (std::size_t i = 0; i < result.stations.size(); ++i)
        found.push_back({MacText(result.stations[i].mac), list.at(i).dump(-1, ' ', true),
                         result.rounds_answered.at(i)});
      const auto now = remote::UnixNow();
      const auto messages = records_.AfterSearch(found, result.rounds, now);
      status_.last_search = remote::IsoTime(now);
      if (connection_.connected()) {
        for (const auto& message : messages) Publish(message);
        PublishStatus();
      }
    } catch (const std::exception& failure) {
      Say(std::string("the search failed: ") + failure.what());
    }
  }

  // The answer goes to the request's response topic with its correlation data, not retained, and
  // expires after default_request_expiry_seconds.
  void Answer(const remote::ReceivedMessage& request, const std::string& payload) {
    Publish({.topic = request.response_topic, .payload = payload, .retain = false, .qos = 1, .response_topic = {},
             .correlation = request.correlation, .expiry_seconds = remote::default_request_expiry_seconds});
  }

  // Checks run in order: topic, response topic, decoding, expiry, then the ledger, and only a
  // request passing all of them is carried out. The response topic must lie under this site's
  // prefix and hold no + or #, since MQTT forbids publishing to a wildcard topic; a request
  // failing that is neither answered nor carried out.
  void OnMessage(const remote::ReceivedMessage& message) {
    if (message.topic != remote::RequestsTopic(options_.site)) return;
    if (message.response_topic.empty() ||
        !message.response_topic.starts_with(remote::ResponsesPrefix(options_.site)) ||
        message.response_topic.find_first_of("+#") != std::string::npos) {
      Say("a request without a response topic under " + remote::ResponsesPrefix(options_.site) +
          " was not answered, nor carried out.");
      return;
    }
    auto decoded = remote::DecodeRequest(message.payload);
    // The refusal carries whatever id the decoder could recover, which may be empty.
    if (const auto* problem = std::get_if<remote::RequestProblem>(&decoded)) {
      Say("a request was refused: " + problem->why);
      remote::Response refusal;
      refusal.id = problem->id;
      refusal.refused = problem->why;
      Answer(message, remote::EncodeResponse(refusal));
      return;
    }
    const remote::Request& request = std::get<remote::Request>(decoded);
    // Only an expiry that parses can refuse a request; an expiry equal to the agent's clock
    // already counts as past.
    if (const auto expires = remote::ParseIsoTime(request.expires); expires && *expires <= remote::UnixNow()) {
      Say("request " + request.id + " expired at " + request.expires + " before it was read; not carried out.");
      remote::Response refusal;
      refusal.id = request.id;
      refusal.refused = "The request expired at " + request.expires + " before the agent read it (its clock reads " +
                        remote::IsoTime(remote::UnixNow()) + "): it was not carried out.";
      Answer(message, remote::EncodeResponse(refusal));
      return;
    }
    // Take records the id before the request is carried out and returns the earlier record when
    // the id was seen before; if the ledger fails the request is refused rather than risk carrying
    // it out twice.
    std::optional<RequestLedger::Earlier> earlier;
    try {
      earlier = ledger_.Take(request.id);
    } catch (const std::exception& failure) {
      remote::Response refusal;
      refusal.id = request.id;
      refusal.refused = std::string("The agent cannot keep its record of requests, so it carries out none: ") +
                        failure.what();
      Answer(message, remote::EncodeResponse(refusal));
      return;
    }
    // A stored answer that decodes is sent again marked repeated; an id with no answer, because
    // the agent stopped between Take and Finish, or an answer that no longer decodes, gets the
    // refusal below.
    if (earlier) {
      Say("request " + request.id + " came again; it is answered from the record, not carried out twice.");
      if (earlier->answer) {
        auto again = remote::DecodeResponse(*earlier->answer);
        if (auto* response = std::get_if<remote::Response>(&again)) {
          response->repeated = true;
          Answer(message, remote::EncodeResponse(*response));
          return;
        }
      }
      remote::Response unknown;
      unknown.id = request.id;
      unknown.refused = "The agent stopped while it carried out this request before, so whether it reached the "
                        "station is not known; it is not carried out twice. Search to see the stations as they are.";
      unknown.repeated = true;
      Answer(message, remote::EncodeResponse(unknown));
      return;
    }
    Say("carrying out request " + request.id + ".");
    const remote::Response response = RunRequest(request);
    const std::string payload = remote::EncodeResponse(response);
    // The answer is sent even when it cannot be stored, at the cost of that id later drawing the
    // not-known reply.
    try {
      ledger_.Finish(request.id, payload);
    } catch (const std::exception& failure) {
      Say(failure.what());
    }
    Answer(message, payload);
  }

  const AgentOptions& options_;
  remote::BrokerConnection connection_;
  StationRecords records_;
  RequestLedger ledger_;
  remote::AgentStatus status_;
  bool tried_ = false;
};

}  // namespace

// Any exception while the settings are built or the loop runs is said and gives exit status 1; a
// broker URL that does not parse would throw from std::get, though the options check refuses such
// a URL first.
int RunAgent(const AgentOptions& options, const std::atomic<bool>& stop) {
  try {
    remote::BrokerSettings settings;
    settings.address = std::get<remote::BrokerAddress>(remote::ParseBrokerUrl(options.broker));
    settings.user = options.user;
    if (!options.password_file.empty()) settings.password = remote::ReadPasswordFile(options.password_file);
    settings.cafile = options.cafile;
    settings.cert = options.cert;
    settings.key = options.key;
    // The client id is fixed for each site, so two agents with the same site name take one
    // identity at the broker.
    settings.client_id = "nimbrel-agent-" + options.site;
    settings.keepalive_seconds = options.keepalive_seconds;
    // The will uses the status topic, so if the connection ends without a disconnect the broker
    // replaces the retained status with this one, which sets only the version.
    settings.will_topic = remote::AgentTopic(options.site);
    remote::AgentStatus will;
    will.version = NIMBREL_VERSION;
    settings.will_payload = remote::EncodeAgentStatus(will);
    Agent agent(options, std::move(settings));
    return agent.Run(stop);
  } catch (const std::exception& failure) {
    Say(failure.what());
    return 1;
  }
}

}  // namespace nimbrel::agent
