// The datagram exchange on the private network, against nimbrel-sim in the
// far namespace (10.0.0.0/8, a subnet that does not fit the PC's) or a peer
// socket in this process.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/net/errors.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"
#include "core/text/text_bytes.h"
#include "simulator.h"
#include "tool_port.h"

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Simulator;
using test::ToolPortFree;
using namespace std::chrono_literals;

// The station strings follow the field order id, address, gateway, mask, DNS, MAC. announcement_b
// is the 26 bytes the simulator sends for station_b.
const std::string station_a = test::abc1_station;
const Bytes& announcement_a = test::abc1_announcement;
const std::string station_b = "WX02,10.9.8.7,10.0.0.1,255.0.0.0,10.0.0.53,02.00.00.00.00.02";
const Bytes announcement_b{0x57, 0x58, 0x30, 0x32, 0x0A, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x0A,
                           0x09, 0x08, 0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x35};
const std::string station_c = "ZZ03,172.16.0.9,172.16.0.1,255.255.0.0,172.16.0.1,0A.0B.0C.0D.0E.0F";

const Bytes search_request{0x53, 0x52, 0x43, 0x48};
// Failures carry this number and text on every platform; the Linux-only test below expects the
// same form.
const std::string message_too_long = "Socket Error # 10040\nMessage too long.";

// A literal with its embedded zero characters.
template <std::size_t N>
std::u16string Text(const char16_t (&literal)[N]) {
  // N counts the literal's terminating zero, so N - 1 drops only that zero and keeps every
  // embedded one.
  return {literal, N - 1};
}

struct Collected {
  std::vector<Bytes> datagrams;
  std::vector<std::string> failures;
  std::vector<bool> port_held_during_failure;
  std::chrono::milliseconds took{};
};

// With stop_after at 1000, every datagram is collected in practice. For each failure, the handler
// also records whether the tool port was still bound when it ran.
Collected Collect(std::span<const std::uint8_t> request = search_request, std::size_t stop_after = 1000) {
  Collected result;
  const auto start = std::chrono::steady_clock::now();
  BroadcastAndCollect(
      request,
      [&](const CollectionBuffer& buffer, std::size_t length) {
        result.datagrams.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        return result.datagrams.size() >= stop_after ? nimbrel::Collect::stop : nimbrel::Collect::more;
      },
      [&](const std::exception& failure) {
        result.failures.push_back(failure.what());
        result.port_held_during_failure.push_back(!ToolPortFree());
      });
  // The time covers the whole call, including the final answer wait.
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

#ifndef _WIN32
// Under Wine the adapter list is checked before any test starts.
TEST(PrivateNetwork, HoldsOnlyLoopbackAndTheVethPair) {
  std::vector<std::string> names;
  if (struct if_nameindex* interfaces = ::if_nameindex()) {
    // if_nameindex ends its array with an entry whose index is 0, and sorting makes the comparison
    // independent of the listing order.
    for (auto* i = interfaces; i->if_index != 0; ++i) names.emplace_back(i->if_name);
    ::if_freenameindex(interfaces);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lo", "nb-pc"}));
}

#endif

TEST(Exchange, ASendFailureReportsTheSocketLayersNumberAndDescription) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program cannot make a network without routes for itself; "
                  "the Linux build of this test covers the failure's text";
#else
  // A namespace without any route, made in a child so this one stays intact.
  int report[2];
  // The child cannot report through gtest, so it writes the failure's text into the pipe. It then
  // leaves by _exit, which skips the exit handlers and gtest teardown of its forked copy.
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string text = "unshare failed";
    // A new network namespace has no routes, so the broadcast's send fails as unreachable. If
    // unshare is refused, the text stays "unshare failed" and the comparison fails.
    if (::unshare(CLONE_NEWNET) == 0) {
      text = "no failure";
      BroadcastAndCollect(
          search_request, [](const CollectionBuffer&, std::size_t) { return nimbrel::Collect::more; },
          [&](const std::exception& failure) { text = failure.what(); });
      if (!ToolPortFree()) text += " (port still held)";
    }
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  // The parent has already closed its write end, so read returns 0 once the child exits, rather
  // than blocking, even if the child wrote nothing.
  std::string text(256, '\0');
  const ssize_t got = ::read(report[0], text.data(), text.size());
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  // A failed read, -1, leaves an empty text, which fails the comparison.
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(text, "Socket Error # 10051\nNetwork is unreachable.");
#endif
}

// Even with no answer, the exchange waits a full answer wait (at least 245 ms) before giving up,
// and the text variant returns an empty string.
TEST(Exchange, NoDeviceGivesNothingAfterOneAnswerWait) {
  Simulator sim({"--stations", "0"});
  const Collected collected = Collect();
  EXPECT_TRUE(collected.datagrams.empty());
  EXPECT_TRUE(collected.failures.empty());
  EXPECT_GE(collected.took, 245ms);
  EXPECT_EQ(BroadcastAndReceiveText(search_request), u"");
  EXPECT_TRUE(ToolPortFree());
}

// The simulator sits in a subnet that does not match the PC's, yet its answers are collected. Its
// log shows the PC's address and the tool port 8444 as the source.
TEST(Exchange, CollectsEveryAnswerInArrivalOrderFromAForeignSubnet) {
  Simulator sim({"--station", station_a, "--station", station_b, "--pause", "100"});
  const Collected collected = Collect();
  // failures[0] is streamed only when the assertion fails, that is, only when failures is
  // non-empty.
  ASSERT_TRUE(collected.failures.empty()) << collected.failures[0];
  ASSERT_EQ(collected.datagrams.size(), 2u);
  EXPECT_EQ(collected.datagrams[0], announcement_a);
  EXPECT_EQ(collected.datagrams[1], announcement_b);
  // Answers 100 ms apart keep it going; it ends one answer wait after the last.
  EXPECT_GE(collected.took, 100ms + 245ms);

  const auto log = sim.WaitForLog(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].bytes, search_request);
  EXPECT_EQ(log[0].from, "192.168.1.10:8444");
  EXPECT_TRUE(ToolPortFree());
}

// --extra-bytes 14 pads each 26-byte announcement to 40 bytes with 0xEE. The handler gets the full
// 40 bytes, and a repeated datagram is handed over twice.
TEST(Exchange, HandsOverLongerDatagramsWholeAndDuplicatesAsTheyCome) {
  Simulator sim({"--station", station_a, "--extra-bytes", "14", "--twice"});
  const Collected collected = Collect();
  ASSERT_EQ(collected.datagrams.size(), 2u);
  Bytes forty = announcement_a;
  forty.resize(40, 0xEE);
  EXPECT_EQ(collected.datagrams[0], forty);
  EXPECT_EQ(collected.datagrams[1], forty);
}

// The buffer is reused from one datagram to the next and is not cleared between them.
TEST(Exchange, TheBufferKeepsTheTailOfALongerEarlierDatagram) {
  Simulator sim({"--station", station_a, "--short-after", "1", "--short-length", "10"});
  std::vector<std::size_t> lengths;
  CollectionBuffer seen{};
  BroadcastAndCollect(search_request, [&](const CollectionBuffer& buffer, std::size_t length) {
    lengths.push_back(length);
    seen = buffer;
    return nimbrel::Collect::more;
  });
  ASSERT_EQ(lengths, (std::vector<std::size_t>{26, 10}));
  // The comparison covers all 26 bytes: bytes 0 to 9 are the new short datagram, which matches the
  // start of announcement_a.
  EXPECT_TRUE(std::equal(announcement_a.begin(), announcement_a.end(), seen.begin()))
      << "bytes 10 to 25 still hold the first datagram";
  // Past byte 26 nothing was ever received, so the buffer is still zero there; it starts zeroed.
  EXPECT_TRUE(std::all_of(seen.begin() + 26, seen.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Exchange, AShortDatagramReceivedFirstLeavesTheRestOfTheBufferZero) {
  Simulator sim({"--station", station_a, "--short-after", "0", "--short-length", "10"});
  std::vector<CollectionBuffer> seen;
  std::vector<std::size_t> lengths;
  BroadcastAndCollect(search_request, [&](const CollectionBuffer& buffer, std::size_t length) {
    lengths.push_back(length);
    seen.push_back(buffer);
    return nimbrel::Collect::more;
  });
  ASSERT_EQ(lengths, (std::vector<std::size_t>{10, 26}));
  EXPECT_TRUE(std::equal(announcement_a.begin(), announcement_a.begin() + 10, seen[0].begin()));
  EXPECT_TRUE(std::all_of(seen[0].begin() + 10, seen[0].end(), [](std::uint8_t b) { return b == 0; }))
      << "bytes 10 to 25 of the first datagram's buffer are not zero";
}

// A zero-length datagram ends the collection without being handed over. The second station's
// answer is never reported, and there is no failure.
TEST(Exchange, AZeroByteDatagramEndsTheCollection) {
  Simulator sim({"--station", station_a, "--station", station_b, "--empty-after", "1"});
  const Collected collected = Collect();
  ASSERT_EQ(collected.datagrams.size(), 1u);
  EXPECT_EQ(collected.datagrams[0], announcement_a);
  EXPECT_TRUE(collected.failures.empty());
}

// The handler stops after 2 of the 5 answers, and the port is released afterwards.
TEST(Exchange, TheHandlerCanEndTheCollection) {
  Simulator sim({"--stations", "5"});
  const Collected collected = Collect(search_request, 2);
  EXPECT_EQ(collected.datagrams.size(), 2u);
  EXPECT_TRUE(ToolPortFree());
}

// The third datagram is too large. The two before it stay handed over, and the failure handler
// runs while the endpoint is still open.
TEST(Exchange, AnOversizeDatagramFailsWhileEarlierOnesStayHandedOver) {
  Simulator sim({"--stations", "3", "--oversize-after", "2"});
  const Collected collected = Collect();
  EXPECT_EQ(collected.datagrams.size(), 2u);
  ASSERT_EQ(collected.failures.size(), 1u);
  EXPECT_EQ(collected.failures[0], message_too_long);
  EXPECT_TRUE(collected.port_held_during_failure[0]) << "the caller reports while the endpoint is open";
  EXPECT_TRUE(ToolPortFree());

  // Without a failure handler the failure is thrown once the port is free.
  try {
    BroadcastAndCollect(search_request, [](const CollectionBuffer&, std::size_t) { return nimbrel::Collect::more; });
    FAIL() << "no failure";
  } catch (const NetworkError& failure) {
    // The code uses Winsock numbering even where the platform's own errno differs.
    EXPECT_EQ(failure.code(), (ErrorCode{ErrorNumbering::winsock, 10040}));
    EXPECT_EQ(failure.what(), message_too_long);
    EXPECT_TRUE(ToolPortFree());
  }
}

// An exception thrown by the handler goes to the failure handler with its own what() text, and the
// port is still released.
TEST(Exchange, AFailingHandlerIsReportedLikeANetworkFailure) {
  Simulator sim({"--stations", "2"});
  std::vector<std::string> failures;
  BroadcastAndCollect(
      search_request,
      [](const CollectionBuffer&, std::size_t) -> nimbrel::Collect { throw std::runtime_error("list refused"); },
      [&](const std::exception& failure) { failures.push_back(failure.what()); });
  EXPECT_EQ(failures, std::vector<std::string>{"list refused"});
  EXPECT_TRUE(ToolPortFree());
}

// holder binds the tool port first, so the exchange's own bind fails. Both the collecting and the
// text variants report this. The empty simulator log after 300 ms shows that nothing was sent.
// Once holder leaves its scope, the port is free and a normal exchange works.
TEST(Exchange, APortHeldElsewhereFailsTheBindAndSendsNothing) {
  Simulator sim({"--stations", "2"});
  {
    UdpEndpoint holder;
    holder.BindAny(tool_port);
    const Collected collected = Collect();
    EXPECT_TRUE(collected.datagrams.empty());
    ASSERT_EQ(collected.failures.size(), 1u);
    EXPECT_EQ(collected.failures[0], "Could not bind socket. Address and port are already in use.");
    try {
      BroadcastAndReceiveText(search_request);
      FAIL() << "no failure";
    } catch (const NetworkError& failure) {
      EXPECT_STREQ(failure.what(), "Could not bind socket. Address and port are already in use.");
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(sim.Log().empty()) << "nothing may be sent after a failed bind";
  }
  EXPECT_TRUE(ToolPortFree());
  EXPECT_EQ(Collect().datagrams.size(), 2u);
}

// The simulator answers every search 400 ms late, past the wait, so the first Collect comes back
// empty.
TEST(Exchange, AnAnswerAfterAFullWaitIsLostButALateOneCountsInTheNextExchange) {
  Simulator sim({"--station", station_a, "--delay", "400"});
  EXPECT_TRUE(Collect().datagrams.empty()) << "the answer comes 400 ms after the request";
  std::this_thread::sleep_for(300ms);  // it arrives while no exchange is open and is dropped

  // A second exchange whose own request nobody answers receives the late
  // answer to the first one.
  const Bytes unanswered(22, 0x00);
  EXPECT_TRUE(Collect().datagrams.empty());
  // The search at the line above closes after about 250 ms, and this exchange opens at once with a
  // request nobody answers. The earlier search's answer then arrives about 150 ms into this
  // exchange's wait.
  const Collected next = Collect(unanswered);
  ASSERT_EQ(next.datagrams.size(), 1u);
  EXPECT_EQ(next.datagrams[0], announcement_a);
}

// With no configuration reply, the log holds the requests exactly as sent: 4, 26 and 22 bytes
// long.
TEST(Exchange, RequestsGoOutWithExactlyTheirOwnLength) {
  Simulator sim({"--station", station_a, "--config-reply", "none"});
  const MacBytes mac_a{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const auto configuration =
      BuildConfigurationRequest({192, 168, 1, 1}, {255, 255, 255, 0}, {192, 168, 1, 20}, mac_a, {192, 168, 1, 1});
  const auto command = BuildCommandMessage(u"REBT", {192, 168, 1, 1}, {255, 255, 255, 0}, {192, 168, 1, 50}, mac_a);
  Collect();
  EXPECT_EQ(BroadcastAndReceiveText(configuration), u"");
  EXPECT_EQ(BroadcastAndReceiveText(command), u"");

  const auto log = sim.WaitForLog(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].bytes, search_request);
  EXPECT_EQ(log[1].bytes, (Bytes{0x53, 0x45, 0x54, 0x51, 0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0xC0,
                                 0xA8, 0x01, 0x14, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xC0, 0xA8, 0x01, 0x01}));
  EXPECT_EQ(log[2].bytes, (Bytes{0x52, 0x45, 0x42, 0x54, 0xC0, 0xA8, 0x01, 0x01, 0xFF, 0xFF, 0xFF,
                                 0x00, 0xC0, 0xA8, 0x01, 0x32, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  for (const auto& datagram : log) EXPECT_EQ(datagram.from, "192.168.1.10:8444");
}

// IsConfigurationReply is true only for "normal". The lower-case "setr" fails, so the check is
// case-sensitive, and "SET" is too short. The expected texts show that zero bytes are kept as
// characters.
TEST(Exchange, ReceivesTheConfigurationReplyAsText) {
  const MacBytes mac_a{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const auto request = BuildConfigurationRequest({10, 0, 0, 1}, {255, 0, 0, 0}, {10, 1, 2, 3}, mac_a, {10, 0, 0, 1});
  struct Case {
    const char* mode;
    std::u16string answer;
  };
  const Case cases[] = {
      {"normal", Text(u"SETR\n\0\0\x01\uFFFD\0\0\0\n\x01\x02\x03\0\x1A+<M^\n\0\0\x01")},
      {"lower", Text(u"setr\n\0\0\x01\uFFFD\0\0\0\n\x01\x02\x03\0\x1A+<M^\n\0\0\x01")},
      {"short", Text(u"SET")},
      {"none", Text(u"")},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh simulator, and the port must be free after every case.
    Simulator sim({"--station", station_a, "--config-reply", c.mode});
    const std::u16string answer = BroadcastAndReceiveText(request);
    EXPECT_EQ(answer, c.answer) << c.mode;
    EXPECT_EQ(IsConfigurationReply(answer), c.mode == std::string("normal")) << c.mode;
    EXPECT_TRUE(ToolPortFree());
  }
}

// A peer socket in this process: it hears the broadcast looped back and
// answers from its own address to the tool port.
class Peer {
 public:
#ifdef _WIN32
  using Handle = SOCKET;
#else
  using Handle = int;
#endif

  // The peer binds the device port on any address, so it hears the tool's broadcast looped back.
  // Serve runs on its own thread and answers at most once.
  explicit Peer(std::size_t answer_size) : answer_size_(answer_size) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(device_port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("peer bind");
#ifdef _WIN32
    // Winsock cannot wake a blocked receive by shutdown: the peer gives up by itself.
    const DWORD give_up_ms = 3000;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&give_up_ms), sizeof give_up_ms);
#endif
    thread_ = std::thread([this] { Serve(); });
  }
  // On POSIX, shutdown wakes the blocked recv so that join returns; on Windows the 3-second
  // receive timeout ends it. Joining before closing keeps the thread from using a closed socket.
  ~Peer() {
#ifdef _WIN32
    thread_.join();
    ::closesocket(fd_);
#else
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
#endif
  }

 private:
  void Serve() {
    std::vector<char> request(64);
    // Only one request is read, and a failed or woken recv (<= 0) ends the thread without
    // answering.
    if (::recv(fd_, request.data(), static_cast<int>(request.size()), 0) <= 0) return;
    // Each answer byte is 0x53, which the test reads back as u'S'.
    const std::vector<char> answer(answer_size_, 0x53);
    sockaddr_in tool{};
    tool.sin_family = AF_INET;
    tool.sin_port = htons(tool_port);
    // The answer goes unicast to the tool port on loopback.
    tool.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, answer.data(), static_cast<int>(answer.size()), 0, reinterpret_cast<sockaddr*>(&tool), sizeof tool);
  }
  Handle fd_;
  std::size_t answer_size_;
  std::thread thread_;
};

// The text buffer fits 8192 bytes exactly. 8193 fails as too long, and the port is still released.
TEST(Exchange, TheTextAnswerBufferTakes8192BytesAndNoMore) {
  {
    Peer peer(8192);
    EXPECT_EQ(BroadcastAndReceiveText(search_request), std::u16string(8192, u'S'));
  }
  {
    Peer peer(8193);
    try {
      BroadcastAndReceiveText(search_request);
      FAIL() << "no failure";
    } catch (const NetworkError& failure) {
      EXPECT_EQ(failure.what(), message_too_long);
    }
    EXPECT_TRUE(ToolPortFree());
  }
  {
    Peer peer(512);  // exactly the collection buffer
    EXPECT_EQ(Collect().datagrams.size(), 1u);
  }
}

// A lossy link as nimbrel-sim --loss makes it. With seed 4 the first of
// three searches misses 6 of these 20 stations (its request or the answer
// lost), the three together miss none, and each station answers as many
// rounds as its draws allow.
TEST(Exchange, RoundsListEveryStationThatOneRoundMisses) {
  const std::vector<std::string> lossy{"--stations", "20", "--loss", "0.2", "--seed", "4"};
  struct Searched {
    // The index is the station number minus 1.
    std::vector<int> answered = std::vector<int>(20, 0);  // by station, S001 first
    std::size_t listed = 0;
    CollectOutcome outcome;
    std::chrono::milliseconds took{};
  };
  const auto search = [](int rounds) {
    Searched searched;
    ExchangeSettings settings;
    settings.rounds = rounds;
    std::vector<int> station_of;
    const auto start = std::chrono::steady_clock::now();
    searched.outcome = BroadcastAndCollect(
        search_request, settings, [&](const CollectionBuffer& buffer, std::size_t, const BroadcastInterface*) {
          // The id's digits 1 to 3 give the index; "S001" gives 0*100 + 0*10 + 1 - 1 = 0.
          station_of.push_back((buffer[1] - '0') * 100 + (buffer[2] - '0') * 10 + (buffer[3] - '0') - 1);
          return nimbrel::Collect::more;
        });
    searched.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    searched.listed = station_of.size();
    for (std::size_t i = 0; i < station_of.size(); ++i)
      searched.answered.at(static_cast<std::size_t>(station_of[i])) = searched.outcome.rounds_answered.at(i);
    return searched;
  };
  {
    Simulator sim(lossy);
    const Searched once = search(1);
    EXPECT_EQ(once.listed, 14u);
    EXPECT_EQ(once.outcome.rounds_sent, 1);
  }
  Simulator sim(lossy);
  const Searched thrice = search(search_rounds);
  EXPECT_EQ(thrice.listed, 20u);
  EXPECT_EQ(thrice.outcome.rounds_sent, 3);
  // Every station answered between one and three rounds; none answered zero.
  EXPECT_EQ(thrice.answered, (std::vector<int>{2, 1, 2, 2, 3, 3, 3, 1, 2, 3, 2, 1, 2, 1, 1, 3, 1, 1, 2, 2}));
  // Each round waits for the answers to pause, the last for a whole answer wait.
  EXPECT_GE(thrice.took, 2 * round_pause + answer_wait - 5ms);
  const auto log = sim.WaitForLog(3);
  ASSERT_EQ(log.size(), 3u);
  // The simulator logs three search requests, the same bytes sent once in each round.
  for (const auto& datagram : log) EXPECT_EQ(datagram.bytes, search_request);
}

TEST(Exchange, AConfigurationRequestGoesAgainWhileNoReplyComesACommandNever) {
  const MacBytes mac_a{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const auto request = BuildConfigurationRequest({10, 0, 0, 1}, {255, 0, 0, 0}, {10, 1, 2, 3}, mac_a, {10, 0, 0, 1});
  const Bytes request_bytes(request.begin(), request.end());
  {
    // Seed 8 of a link that loses half: the first request misses the
    // station, the second reaches it and is acknowledged.
    Simulator sim({"--station", station_a, "--loss", "0.5", "--seed", "8"});
    // The request is sent again while no reply comes, up to configuration_sends times, and sending
    // stops at the first reply, here on the second send.
    const ReceivedAnswer answer = BroadcastAndReceive(request, {}, configuration_sends);
    EXPECT_EQ(answer.sends, 2);
    EXPECT_EQ(DecodeAnswerText(answer.bytes).substr(0, 4), u"SETR");
    const auto log = sim.WaitForLog(2);
    ASSERT_EQ(log.size(), 2u);
    for (const auto& datagram : log) EXPECT_EQ(datagram.bytes, request_bytes);
    // The simulator's state shows the new address, so the second request took effect.
    sim.WaitForState(R"("ip":"10.1.2.3")");
  }
  // A station that ignores configuration requests for this MAC lets the sends reach their cap of 3
  // with empty bytes. A command is still sent only once.
  Simulator sim({"--station", station_a, "--config-deaf", "00.1A.2B.3C.4D.5E"});
  const ReceivedAnswer unanswered = BroadcastAndReceive(request, {}, configuration_sends);
  EXPECT_EQ(unanswered.sends, 3);
  EXPECT_TRUE(unanswered.bytes.empty());
  const auto command = BuildCommandMessage(u"REBT", {192, 168, 1, 1}, {255, 255, 255, 0}, {192, 168, 1, 50}, mac_a);
  EXPECT_EQ(BroadcastAndReceive(command, {}).sends, 1);
  std::this_thread::sleep_for(50ms);
  const auto log = sim.WaitForLog(4);
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(log[i].bytes, request_bytes);
  EXPECT_EQ(log[3].bytes, Bytes(command.begin(), command.end()));
}

}  // namespace
}  // namespace nimbrel
