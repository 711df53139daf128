#include "core/exchange.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "core/text_bytes.h"
#include "core/udp_endpoint.h"

namespace nimbrel {

namespace {

// The adapters of one exchange: those it sends through (none: one datagram
// that the system routes) and those it can name an answer's arrival by.
struct Route {
  std::vector<BroadcastInterface> known;
  std::vector<BroadcastInterface> via;

  const BroadcastInterface* Find(unsigned index) const {
    for (const auto* list : {&known, &via})
      for (const auto& adapter : *list)
        if (adapter.index == index) return &adapter;
    return nullptr;
  }
};

Route RouteFor(const ExchangeSettings& settings) {
  Route route;
  try {
    route.known = ReadBroadcastInterfaces();
  } catch (const NetworkError&) {
    // Without the list one routed datagram goes out, as on a PC with one adapter.
  }
  if (settings.interfaces.empty()) {
    if (route.known.size() > 1) route.via = route.known;
    return route;
  }
  for (const unsigned index : settings.interfaces) {
    const BroadcastInterface* found = route.Find(index);
    route.via.push_back(found ? *found : BroadcastInterface{{}, index});
  }
  return route;
}

// Steps shared by both forms: a fresh endpoint on the tool port, broadcast
// allowed after the bind, the request sent once through each adapter.
void OpenAndSend(UdpEndpoint& endpoint, std::span<const std::uint8_t> request, const Route& route,
                 const ExchangeSettings& settings) {
  endpoint.PrepareForAnswers(settings.receive_buffer);
  endpoint.BindAny(tool_port);
  endpoint.EnableBroadcast();
  if (route.via.empty()) {
    endpoint.SendTo(request, destination_address, device_port);
    return;
  }
  // An adapter that went down or away since the list was read fails its
  // send; the others still search, and only when every send failed does the
  // exchange.
  std::optional<NetworkError> first_failure;
  bool sent = false;
  for (const auto& adapter : route.via) {
    try {
      endpoint.SendToVia(request, destination_address, device_port, adapter.index, adapter.address);
      sent = true;
    } catch (const NetworkError& failure) {
      if (!first_failure) first_failure = failure;
    }
  }
  if (!sent) throw *first_failure;
}

using AnnouncementBytes = std::array<std::uint8_t, 26>;

CollectOutcome CollectAnswers(UdpEndpoint& endpoint, const ExchangeSettings& settings, const Route& route,
                              const HeardHandler& on_datagram) {
  using clock = std::chrono::steady_clock;
  auto buffer = std::make_unique<CollectionBuffer>();
  buffer->fill(0);
  // A station on a LAN that two adapters share hears the search twice and
  // answers twice: the same 26 bytes, one station.
  const bool may_hear_twice = route.via.size() > 1;
  std::set<AnnouncementBytes> heard;
  CollectOutcome outcome;
  while (true) {
    auto wait = settings.wait;
    bool cut_by_deadline = false;
    if (settings.deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*settings.deadline - clock::now());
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
    const std::size_t length = endpoint.Receive(*buffer, wait, &arrival);
    outcome.answers_lost = std::max<std::uint64_t>(outcome.answers_lost, arrival.dropped_so_far);
    if (length == 0) {  // a quiet wait, or an empty datagram, which ends a collection as well
      outcome.end = cut_by_deadline && clock::now() >= *settings.deadline ? CollectEnd::deadline : CollectEnd::quiet;
      return outcome;
    }
    if (may_hear_twice) {
      // As the announcement decodes: a shorter datagram reads as zeros where it ends.
      AnnouncementBytes key{};
      std::copy_n(buffer->begin(), std::min(length, key.size()), key.begin());
      if (!heard.insert(key).second) continue;
    }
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
  return DecodeAnswerText(BroadcastAndReceive(request, ExchangeSettings{}));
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
    OpenAndSend(*endpoint, request, route, settings);
    CollectOutcome outcome = CollectAnswers(*endpoint, settings, route, on_datagram);
    // The drops a burst makes after the last answer queued are known only here.
    outcome.answers_lost = std::max<std::uint64_t>(outcome.answers_lost, endpoint->DroppedSoFar());
    return outcome;
  } catch (const std::exception& error) {
    // Without a handler the failure leaves after the endpoint has closed.
    if (!on_failure) throw;
    on_failure(error);  // the endpoint is still open while the caller reports
    return {CollectEnd::failed, 0};
  }
}

std::vector<std::uint8_t> BroadcastAndReceive(std::span<const std::uint8_t> request, const ExchangeSettings& settings) {
  auto buffer = std::make_unique<std::array<std::uint8_t, text_answer_buffer_size>>();
  std::size_t length = 0;
  {
    const Route route = RouteFor(settings);
    UdpEndpoint endpoint;
    OpenAndSend(endpoint, request, route, settings);
    length = endpoint.Receive(*buffer, settings.wait);
  }
  return {buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(length)};
}

}  // namespace nimbrel
