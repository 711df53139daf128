// One datagram exchange: a fresh endpoint on the tool port, one request
// broadcast to the device port, the answers within the answer wait, and the
// endpoint closed again.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/net/broadcast_interfaces.h"
#include "core/net/errors.h"
#include "core/text/address_text.h"

namespace nimbrel {

inline constexpr std::uint16_t device_port = 1444;
inline constexpr std::uint16_t tool_port = 8444;
inline constexpr const char* destination_address = "255.255.255.255";
inline constexpr std::chrono::milliseconds answer_wait{250};
// How long a search collects at most, unless told otherwise: answers that keep
// coming must not hold it open for ever.
inline constexpr std::chrono::seconds default_search_deadline{10};
inline constexpr std::size_t collection_buffer_size = 512;
inline constexpr std::size_t text_answer_buffer_size = 8192;
// A search goes out in rounds: on a link that loses datagrams, such as a
// busy Wi-Fi, one request or its answer is often lost, rarely three. The
// next round goes out once the answers have paused this long.
inline constexpr int search_rounds = 3;
inline constexpr std::chrono::milliseconds round_pause{100};
// A configuration request names absolute settings for one MAC, so sending
// it again when no reply came is harmless; a command is never repeated.
inline constexpr int configuration_sends = 3;
// The socket's own receive buffer: room for 4096 answers that arrive in one
// burst, each costing the system about 1 KB of it.
inline constexpr std::size_t receive_buffer_bytes = 4 * 1024 * 1024;

using CollectionBuffer = std::array<std::uint8_t, collection_buffer_size>;

enum class Collect { more, stop };

// Called once per non-empty datagram with the whole collection buffer and the
// datagram's length. Bytes past the length keep what was there before.
using DatagramHandler = std::function<Collect(const CollectionBuffer& buffer, std::size_t length)>;
// Called with a failure of the exchange or of the datagram handler while the
// endpoint is still open; the endpoint closes when it returns.
using FailureHandler = std::function<void(const std::exception& failure)>;

// Sends the request and hands every datagram to on_datagram until a receive
// yields nothing or on_datagram says stop. Without on_failure a failure is
// thrown after the endpoint has closed.
void BroadcastAndCollect(std::span<const std::uint8_t> request, const DatagramHandler& on_datagram,
                         const FailureHandler& on_failure = {});

// Sends the request and returns the one answer received as text, or the
// empty text when none came within the answer wait. The endpoint is closed
// before a failure is thrown.
std::u16string BroadcastAndReceiveText(std::span<const std::uint8_t> request);

// How an exchange may differ from the program's own: a longer answer wait
// for a slow network, an end to a collection that answers keep prolonging,
// the rounds of a search, and the adapters to send through.
struct ExchangeSettings {
  std::chrono::milliseconds wait = answer_wait;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // How many times a collection sends its request: each next round once the
  // answers have paused for round_pause (or the wait, when shorter); the
  // collection ends when the wait passes in silence after the last round.
  // Searches use search_rounds; 1 is the one request of the protocol.
  int rounds = 1;
  // Empty: once through every adapter that can broadcast (ReadBroadcastInterfaces),
  // never by the routes, which may lead into a VPN's tunnel or nowhere; one
  // datagram routed by the system only where the list is empty or cannot be
  // read. Otherwise once through each of these (system indexes).
  std::vector<unsigned> interfaces;
  // Not empty: the request goes to each of these addresses (one, a range,
  // a subnet's broadcast) as the system routes it, paced by
  // target_send_pace, in place of the broadcast through the adapters; only
  // a station that answers the sender is heard from beyond a router.
  std::vector<IPv4Bytes> targets;
  // One datagram routed by the system, whatever the adapters: for a command
  // to a station whose adapter is not known, which must not arrive twice.
  bool routed = false;
  // Smaller only in tests, to show answers lost and counted.
  std::size_t receive_buffer = receive_buffer_bytes;
  // Asked to stop (the program is closing), the exchange closes its
  // endpoint within stop_check and ends with what it has: a collection as
  // CollectEnd::stopped, a request with no answer.
  std::stop_token stop;
};

// How often an exchange that can be stopped looks whether it is to stop.
inline constexpr std::chrono::milliseconds stop_check{50};

// A send through one adapter that failed while others went out: the
// exchange goes on, and the user is told.
struct SendFailure {
  std::string adapter;  // DescribeInterface, "eth1 (192.168.2.10/24)"
  std::string reason;   // the socket layer's text
};

// What went wrong on the way out without failing the exchange.
struct SendTrouble {
  // The adapter list could not be read: one datagram went out as the system
  // routes it. The reading's failure text.
  std::optional<std::string> adapter_list;
  std::vector<SendFailure> failed_sends;  // each adapter once, with its first failure

  bool Empty() const { return !adapter_list && failed_sends.empty(); }
};

// One sentence (UTF-8, the socket layer's line breaks made blanks) for each
// thing that went wrong, fit for a tooltip or standard error.
std::vector<std::string> DescribeTrouble(const SendTrouble& trouble);

enum class CollectEnd { quiet, stopped, deadline, failed };

// BroadcastAndCollect under these settings. Says whether a quiet answer wait,
// the handler or the deadline ended the collection, or that a failure went to
// on_failure; without on_failure a failure is thrown after the endpoint has
// closed.
CollectEnd BroadcastAndCollect(std::span<const std::uint8_t> request, const ExchangeSettings& settings,
                               const DatagramHandler& on_datagram, const FailureHandler& on_failure = {});

// What a collection found out beyond the answers.
struct CollectOutcome {
  CollectEnd end = CollectEnd::quiet;
  // Answers the system dropped for want of buffer room, where it counts
  // them (Linux); 0 elsewhere.
  std::uint64_t answers_lost = 0;
  int rounds_sent = 0;
  // For each datagram handed over, in order: how many rounds the station
  // that sent it answered, from 1 to rounds_sent.
  std::vector<int> rounds_answered;
  SendTrouble trouble;
};

// The adapter an answer arrived on, among those the request went through;
// null when the system did not say, or it is none of them.
using HeardHandler =
    std::function<Collect(const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface* heard_on)>;

// BroadcastAndCollect, telling where each answer was heard, how many were
// lost and how many rounds each station answered. Where the request went
// out more than once (rounds, adapters), an answer whose first 26 bytes came
// already in this exchange is the same station heard again and is not
// handed over again.
CollectOutcome BroadcastAndCollect(std::span<const std::uint8_t> request, const ExchangeSettings& settings,
                                   const HeardHandler& on_datagram, const FailureHandler& on_failure = {});

// The exchange with one station: only through the adapter it was heard on
// (the system's index), so that a station of the same MAC on another LAN
// hears nothing and one on a LAN two adapters share hears it once; one
// datagram the system routes where that adapter is not known (0).
ExchangeSettings ExchangeWithStation(unsigned heard_via, ExchangeSettings settings = {});

struct ReceivedAnswer {
  std::vector<std::uint8_t> bytes;  // none when no answer came
  int sends = 0;                    // how many times the request went out
  SendTrouble trouble;
};

// Sends the request and returns the bytes of the one answer received. When
// the wait passes in silence the identical request goes out again, up to
// `most_sends` in all: only for a request that is harmless to repeat. The
// endpoint is closed before a failure is thrown.
ReceivedAnswer BroadcastAndReceive(std::span<const std::uint8_t> request, const ExchangeSettings& settings,
                                   int most_sends = 1);

}  // namespace nimbrel
