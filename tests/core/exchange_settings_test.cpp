// The exchange under settings of the command-line tool: a longer wait, a
// deadline, and the request sent through each interface of a PC with two
// LANs (this binary adds the second one).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/net/broadcast_interfaces.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"
#include "private_network.h"
#include "simulator.h"

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Simulator;
using namespace std::chrono_literals;

// Every exchange in these tests sends these bytes, and the last test compares the simulator's log
// against them.
const Bytes search_request{0x53, 0x52, 0x43, 0x48};

struct Collected {
  std::vector<Bytes> datagrams;
  CollectEnd end = CollectEnd::quiet;
};

// Only the first length bytes of the shared buffer are copied for each datagram. The size after a
// push is at least 1, so the default stop_after of 0 never matches, and collection runs until the
// exchange ends by itself.
Collected Collect(const ExchangeSettings& settings, std::size_t stop_after = 0) {
  Collected collected;
  collected.end =
      BroadcastAndCollect(search_request, settings, [&](const CollectionBuffer& buffer, std::size_t length) {
        collected.datagrams.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        return collected.datagrams.size() == stop_after ? Collect::stop : Collect::more;
      });
  return collected;
}

// The deadline is an absolute steady_clock time fixed when the settings are made, so any time
// spent before Collect counts against it.
ExchangeSettings WithDeadline(std::chrono::milliseconds from_now) {
  ExchangeSettings settings;
  settings.deadline = std::chrono::steady_clock::now() + from_now;
  return settings;
}

// The collection ends quiet when answers stop, whether there is no deadline or a distant one. It
// ends stopped when the handler returns stop, here after 2 of the simulator's 3 answers.
TEST(ExchangeSettings, SaysWhatEndedTheCollection) {
  Simulator simulator;
  EXPECT_EQ(Collect({}).end, CollectEnd::quiet);
  const Collected quiet = Collect(WithDeadline(5s));
  EXPECT_EQ(quiet.end, CollectEnd::quiet);
  EXPECT_EQ(quiet.datagrams.size(), 3u);
  EXPECT_EQ(Collect({}, 2).end, CollectEnd::stopped);
}

// A flood never goes quiet, so only the deadline can end it. More than three datagrams show that
// what arrived before the deadline was still handed over.
TEST(ExchangeSettings, TheDeadlineEndsAFloodWithWhatCameSoFar) {
  Simulator simulator({"--flood", "1000000"});
  const auto started = std::chrono::steady_clock::now();
  const Collected flooded = Collect(WithDeadline(300ms));
  EXPECT_EQ(flooded.end, CollectEnd::deadline);
  EXPECT_GT(flooded.datagrams.size(), 3u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // a hang guard, not a speed check
}

// With no stations nothing arrives. A 100 ms deadline, shorter than the default wait, ends the
// collection as deadline, not quiet.
TEST(ExchangeSettings, ADeadlineShorterThanTheWaitCutsTheWait) {
  Simulator simulator({"--stations", "0"});
  EXPECT_EQ(Collect(WithDeadline(100ms)).end, CollectEnd::deadline);
}

// Answers 400 ms apart leave a gap longer than the default wait, and a 700 ms wait bridges that
// gap, so all three answers arrive.
TEST(ExchangeSettings, ALongerWaitCollectsSlowAnswers) {
  Simulator simulator({"--pause", "400"});
  ExchangeSettings patient;
  patient.wait = 700ms;
  EXPECT_EQ(Collect(patient).datagrams.size(), 3u);
}

TEST(ExchangeSettings, ReceiveGivesTheAnswersBytesUnchanged) {
  Simulator simulator({"--station", test::abc1_station});
  const auto request = BuildConfigurationRequest({10, 0, 0, 1}, {255, 255, 0, 0}, {10, 0, 0, 7},
                                                 {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {10, 0, 0, 53});
  EXPECT_EQ(BroadcastAndReceive(request, {}).bytes, test::FromHex("53455452"
                                                                  "0a000001"
                                                                  "ffff0000"
                                                                  "0a000007"
                                                                  "001a2b3c4d5e"
                                                                  "0a000035"));
  // A request that gets no answer yields empty bytes, not a failure.
  EXPECT_EQ(BroadcastAndReceive(BuildCommandMessage(u"NONE", {}, {}, {}, {}), {}).bytes, Bytes{});
}

TEST(ExchangeSettings, EachInterfaceCarriesTheRequestOnce) {
  test::AddSecondLan();
  const auto interfaces = ReadBroadcastInterfaces();
  std::vector<std::string> names;
  for (const auto& found : interfaces) names.push_back(found.name);
  std::sort(names.begin(), names.end());
  // The listing finds both LANs of the PC.
  EXPECT_EQ(names, (std::vector<std::string>{"nb-pc", "nb-pc2"}));  // loopback cannot broadcast

  Simulator near;
  Simulator far({"--station", "FAR2,172.16.0.50,172.16.0.1,255.255.0.0,172.16.0.1,00.1A.2B.3C.4D.5E"},
                test::SecondFarNamespacePath());
  // Four datagrams are three answers from the near simulator plus one from the far station, so
  // with no interfaces named, the request reaches both LANs.
  EXPECT_EQ(Collect({}).datagrams.size(), 4u);  // every adapter, unless told
  ExchangeSettings everywhere;
  for (const auto& found : interfaces) everywhere.interfaces.push_back(found.index);
  EXPECT_EQ(Collect(everywhere).datagrams.size(), 4u);
  // Two Collect calls mean two log entries on each side. Naming both interfaces therefore sent the
  // request once per interface, exactly as the default did.
  const auto near_log = near.WaitForLog(2);
  const auto far_log = far.WaitForLog(2);
  ASSERT_EQ(near_log.size(), 2u);
  ASSERT_EQ(far_log.size(), 2u);
  EXPECT_EQ(far_log[0].bytes, search_request);
  // The far simulator sees the PC's second address as the source, from port 8444.
  EXPECT_EQ(far_log[0].from, std::string(test::second_pc_address) + ":8444");
}

}  // namespace
}  // namespace nimbrel
