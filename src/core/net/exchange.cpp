// One datagram exchange on the tool port (exchange.h).
#include "core/net/exchange.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <thread>

#include "core/net/errors.h"
#include "core/net/search_targets.h"
#include "core/protocol/messages.h"
#include "core/text/text_bytes.h"
#include "core/net/udp_endpoint.h"

namespace nimbrel {

namespace {

using Clock = std::chrono::steady_clock;

// The adapters of one exchange: those it sends through (none: one datagram
// that the system routes) and those it can name an answer's arrival by.
struct Route {
  std::vector<BroadcastInterface> known;
  std::vector<BroadcastInterface> via;
  std::optional<std::string> list_failure;

  const BroadcastInterface* Find(unsigned index) const {
    for (const auto* list : {&via, &known})
      for (const auto& adapter : *list)
        if (adapter.index == index) return &adapter;
    return nullptr;
  }
};

Route RouteFor(const ExchangeSettings& settings) {
  Route route;
  try {
    route.known = ReadIPv4Interfaces();
  } catch (const NetworkError& failure) {
    // Without the list one routed datagram goes out, and the user is told.
    route.list_failure = failure.what();
  }
  if (settings.routed || !settings.targets.empty()) return route;
  if (settings.interfaces.empty()) {
    for (const auto& adapter : route.known)
      if (adapter.can_broadcast) route.via.push_back(adapter);
    return route;
  }
  for (const unsigned index : settings.interfaces) {
    const BroadcastInterface* found = route.Find(index);
    route.via.push_back(found ? *found : BroadcastInterface{"interface " + std::to_string(index), index});
  }
  return route;
}

// Sends the request once through each adapter of the route. An adapter that
// went down or away since the list was read fails its send; the others
// still go out, and the failure is kept to be told. Only when every send of
// the first round fails does the exchange.
void SendRound(UdpEndpoint& endpoint, std::span<const std::uint8_t> request, const Route& route,
               const std::vector<IPv4Bytes>& targets, bool first_round, SendTrouble& trouble) {
  const auto keep = [&](const std::string& adapter, const NetworkError& failure) {
    for (const SendFailure& known : trouble.failed_sends)
      if (known.adapter == adapter) return;
    trouble.failed_sends.push_back({adapter, failure.what()});
  };
  if (!targets.empty()) {
    std::optional<NetworkError> first_failure;
    bool sent = false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(target_send_pace);
      const std::string address = IPv4Text(targets[i]);
      try {
        endpoint.SendTo(request, address.c_str(), device_port);
        sent = true;
      } catch (const NetworkError& failure) {
        // One unreachable address of a range is told, once, and the others still go.
        if (!first_failure) {
          first_failure = failure;
          keep(address, failure);
        }
      }
    }
    if (!sent && first_round) throw *first_failure;
    return;
  }
  if (route.via.empty()) {
    try {
      endpoint.SendTo(request, destination_address, device_port);
    } catch (const NetworkError& failure) {
      if (first_round) throw;
      keep({}, failure);
    }
    return;
  }
  std::optional<NetworkError> first_failure;
  bool sent = false;
  for (const auto& adapter : route.via) {
    try {
      endpoint.SendToVia(request, destination_address, device_port, adapter.index, adapter.address);
      sent = true;
    } catch (const NetworkError& failure) {
      if (!first_failure) first_failure = failure;
      keep(DescribeInterface(adapter), failure);
    }
  }
  if (!sent && first_round) throw *first_failure;
}

// Steps shared by both forms: a fresh endpoint on the tool port, broadcast
// allowed after the bind, the first round sent.
void OpenAndSend(UdpEndpoint& endpoint, std::span<const std::uint8_t> request, const Route& route,
                 const ExchangeSettings& settings, SendTrouble& trouble) {
  trouble.adapter_list = route.list_failure;
  endpoint.PrepareForAnswers(settings.receive_buffer);
  endpoint.BindAny(tool_port);
  endpoint.EnableBroadcast();
  SendRound(endpoint, request, route, settings.targets, true, trouble);
}

// ReceiveFrom, looking every stop_check whether the exchange is to stop.
std::optional<ReceivedDatagram> Receive(UdpEndpoint& endpoint, std::span<std::uint8_t> buffer,
                                        std::chrono::milliseconds wait, const std::stop_token& stop,
                                        UdpEndpoint::Arrival* arrival = nullptr) {
  if (!stop.stop_possible()) return endpoint.ReceiveFrom(buffer, wait, arrival);
  const auto until = Clock::now() + wait;
  while (!stop.stop_requested()) {
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
    std::optional<ReceivedDatagram> received = endpoint.ReceiveFrom(buffer, std::min(left, stop_check), arrival);
    if (received || left <= stop_check) return received;
  }
  return std::nullopt;
}

// One station heard in this exchange.
struct Tally {
  std::size_t handed = 0;  // its place in CollectOutcome::rounds_answered
  Clock::time_point last_counted;
};

CollectOutcome CollectAnswers(UdpEndpoint& endpoint, std::span<const std::uint8_t> request,
                              const ExchangeSettings& settings, const Route& route, CollectOutcome outcome,
                              const HeardHandler& on_datagram) {
  auto buffer = std::make_unique<CollectionBuffer>();
  buffer->fill(0);
  const int rounds = std::max(1, settings.rounds);
  const auto pause = std::min(round_pause, settings.wait);
  outcome.rounds_sent = 1;
  // A station hears every round, and a LAN that two adapters share carries
  // each request twice: the same 26 bytes again are the same station.
  const bool may_hear_again = rounds > 1 || route.via.size() > 1;
  std::map<AnnouncementBytes, Tally> heard;
  while (true) {
    if (settings.stop.stop_requested()) {
      outcome.end = CollectEnd::stopped;
      return outcome;
    }
    const bool rounds_left = outcome.rounds_sent < rounds;
    auto wait = rounds_left ? pause : settings.wait;
    bool cut_by_deadline = false;
    if (settings.deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*settings.deadline - Clock::now());
      if (left.count() <= 0) {
        outcome.end = CollectEnd::deadline;
        return outcome;
      }
      if (left < wait) {
        wait = left;
        cut_by_deadline = true;
      }
    }
    UdpEndpoint::Arrival arrival;
    const std::optional<ReceivedDatagram> received = Receive(endpoint, *buffer, wait, settings.stop, &arrival);
    outcome.answers_lost = std::max<std::uint64_t>(outcome.answers_lost, arrival.dropped_so_far);
    if (!received) {
      if (settings.stop.stop_requested()) continue;  // ends at the top
      if (cut_by_deadline && Clock::now() >= *settings.deadline) {
        outcome.end = CollectEnd::deadline;
        return outcome;
      }
      if (rounds_left) {  // the answers have paused: the next round
        SendRound(endpoint, request, route, settings.targets, false, outcome.trouble);
        ++outcome.rounds_sent;
        continue;
      }
      outcome.end = CollectEnd::quiet;
      return outcome;
    }
    const std::size_t length = received->length;
    if (length == 0) {  // an empty datagram ends a collection as a quiet wait does, rounds left or not
      outcome.end = CollectEnd::quiet;
      return outcome;
    }
    if (may_hear_again) {
      // As the announcement decodes: a shorter datagram reads as zeros where it ends.
      AnnouncementBytes key{};
      std::copy_n(buffer->begin(), std::min(length, key.size()), key.begin());
      const auto now = Clock::now();
      const auto [found, first] = heard.try_emplace(key, Tally{outcome.rounds_answered.size(), now});
      if (!first) {
        // Another round answered, unless it is the same answer heard through
        // a second adapter a moment ago: answers to two rounds come at least
        // a round pause apart, however late the station answers.
        int& answered = outcome.rounds_answered[found->second.handed];
        if (answered < outcome.rounds_sent && now - found->second.last_counted >= pause / 2) {
          ++answered;
          found->second.last_counted = now;
        }
        continue;
      }
    }
    outcome.rounds_answered.push_back(1);
    if (on_datagram(*buffer, length, route.Find(arrival.interface_index)) == Collect::stop) {
      outcome.end = CollectEnd::stopped;
      return outcome;
    }
  }
}

}  // namespace

void BroadcastAndCollect(std::span<const std::uint8_t> request, const DatagramHandler& on_datagram,
                         const FailureHandler& on_failure) {
  BroadcastAndCollect(request, ExchangeSettings{}, on_datagram, on_failure);
}

std::u16string BroadcastAndReceiveText(std::span<const std::uint8_t> request) {
  return DecodeAnswerText(BroadcastAndReceive(request, ExchangeSettings{}).bytes);
}

ExchangeSettings ExchangeWithStation(unsigned heard_via, ExchangeSettings settings) {
  settings.interfaces.clear();
  if (heard_via != 0)
    settings.interfaces.push_back(heard_via);
  else
    settings.routed = true;
  return settings;
}

std::vector<std::string> DescribeTrouble(const SendTrouble& trouble) {
  std::vector<std::string> sentences;
  if (trouble.adapter_list)
    sentences.push_back("The adapter list could not be read (" + OnOneLine(*trouble.adapter_list) +
                        "); the request went out once, as the system routes it.");
  for (const SendFailure& failure : trouble.failed_sends)
    sentences.push_back((failure.adapter.empty() ? std::string("The request could not be sent again: ")
                                                 : "The request could not be sent through " + failure.adapter + ": ") +
                        OnOneLine(failure.reason));
  return sentences;
}

CollectEnd BroadcastAndCollect(std::span<const std::uint8_t> request, const ExchangeSettings& settings,
                               const DatagramHandler& on_datagram, const FailureHandler& on_failure) {
  return BroadcastAndCollect(
             request, settings,
             [&](const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface*) {
               return on_datagram(buffer, length);
             },
             on_failure)
      .end;
}

CollectOutcome BroadcastAndCollect(std::span<const std::uint8_t> request, const ExchangeSettings& settings,
                                   const HeardHandler& on_datagram, const FailureHandler& on_failure) {
  std::optional<UdpEndpoint> endpoint;
  try {
    const Route route = RouteFor(settings);
    endpoint.emplace();
    CollectOutcome outcome;
    OpenAndSend(*endpoint, request, route, settings, outcome.trouble);
    outcome = CollectAnswers(*endpoint, request, settings, route, std::move(outcome), on_datagram);
    // The drops a burst makes after the last answer queued are known only here.
    outcome.answers_lost = std::max<std::uint64_t>(outcome.answers_lost, endpoint->DroppedSoFar());
    return outcome;
  } catch (const std::exception& error) {
    // Without a handler the failure leaves after the endpoint has closed.
    if (!on_failure) throw;
    on_failure(error);  // the endpoint is still open while the caller reports
    CollectOutcome failed;
    failed.end = CollectEnd::failed;
    return failed;
  }
}

ReceivedAnswer BroadcastAndReceive(std::span<const std::uint8_t> request, const ExchangeSettings& settings,
                                   int most_sends) {
  auto buffer = std::make_unique<std::array<std::uint8_t, text_answer_buffer_size>>();
  ReceivedAnswer answer;
  std::size_t length = 0;
  {
    const Route route = RouteFor(settings);
    UdpEndpoint endpoint;
    OpenAndSend(endpoint, request, route, settings, answer.trouble);
    answer.sends = 1;
    while (true) {
      const std::optional<ReceivedDatagram> received = Receive(endpoint, *buffer, settings.wait, settings.stop);
      if (received || answer.sends >= most_sends || settings.stop.stop_requested()) {
        length = received ? received->length : 0;
        break;
      }
      SendRound(endpoint, request, route, settings.targets, false, answer.trouble);
      ++answer.sends;
    }
  }
  answer.bytes.assign(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(length));
  return answer;
}

}  // namespace nimbrel
