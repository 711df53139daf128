// Exchanges on a PC with more than one adapter: a second LAN behind a second
// adapter, and last a third adapter bridged onto the first LAN. The tests
// build on each other's networks and run in this order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/net/broadcast_interfaces.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"
#include "core/text/text_bytes.h"
#include "private_network.h"
#include "simulator.h"

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Simulator;

const Bytes search_request{0x53, 0x52, 0x43, 0x48};
constexpr const char* far2_station = "FAR2,172.16.0.50,172.16.0.1,255.255.0.0,172.16.0.1,00.1A.2B.3C.4D.5E";
const MacBytes far2_mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

struct Heard {
  std::vector<std::string> ids;
  std::vector<std::string> adapters;  // DescribeInterface of each, "?" when not told
  CollectOutcome outcome;
};

// `dawdle` keeps the first answer's handler busy, so that a burst fills the
// receive buffer meanwhile.
Heard Collect(const ExchangeSettings& settings, std::chrono::milliseconds dawdle = {}) {
  Heard heard;
  heard.outcome = BroadcastAndCollect(
      search_request, settings, [&](const CollectionBuffer& buffer, std::size_t, const BroadcastInterface* heard_on) {
        if (heard.ids.empty()) std::this_thread::sleep_for(dawdle);
        heard.ids.emplace_back(buffer.begin(), buffer.begin() + 4);
        heard.adapters.push_back(heard_on ? DescribeInterface(*heard_on) : "?");
        return Collect::more;
      });
  return heard;
}

unsigned IndexOf(const std::string& name) {
  for (const auto& adapter : ReadBroadcastInterfaces())
    if (adapter.name == name) return adapter.index;
  ADD_FAILURE() << name << " is not listed";
  return 0;
}

TEST(Adapters, ASearchGoesOutThroughEveryAdapterAndSaysWhereEachAnswerCameFrom) {
  test::AddSecondLan();
  Simulator near({"--stations", "2"});
  Simulator far({"--station", far2_station}, test::SecondFarNamespacePath());

  const Heard heard = Collect({});
  EXPECT_EQ(heard.outcome.end, CollectEnd::quiet);
  EXPECT_EQ(heard.outcome.answers_lost, 0u);
  ASSERT_EQ(heard.ids.size(), 3u);
  for (std::size_t at = 0; at < heard.ids.size(); ++at) {
    EXPECT_EQ(heard.adapters[at], heard.ids[at] == "FAR2" ? "nb-pc2 (192.168.2.10/24)" : "nb-pc (192.168.1.10/24)")
        << heard.ids[at];
  }
  // One search per LAN, each from the PC's address on that LAN.
  const auto near_log = near.WaitForLog(1);
  const auto far_log = far.WaitForLog(1);
  ASSERT_EQ(near_log.size(), 1u);
  ASSERT_EQ(far_log.size(), 1u);
  EXPECT_EQ(near_log[0].from, std::string(test::pc_address) + ":8444");
  EXPECT_EQ(far_log[0].from, std::string(test::second_pc_address) + ":8444");
  EXPECT_EQ(far_log[0].bytes, search_request);

  // The station behind the second adapter takes new settings, as the dialog sends them.
  const auto request =
      BuildConfigurationRequest({172, 16, 0, 1}, {255, 255, 0, 0}, {172, 16, 0, 77}, far2_mac, {172, 16, 0, 1});
  EXPECT_EQ(DecodeAnswerText(BroadcastAndReceive(request, {}).bytes).substr(0, 4), u"SETR");
  far.WaitForState(R"("ip":"172.16.0.77")");

  ExchangeSettings second_only;
  second_only.interfaces = {IndexOf("nb-pc2")};
  EXPECT_EQ(Collect(second_only).ids, std::vector<std::string>{"FAR2"});
}

TEST(Adapters, AnAdapterWhoseSendFailsIsSkipped) {
  test::AddSecondLan();
  Simulator near({"--stations", "2"});
  Simulator far({"--station", far2_station}, test::SecondFarNamespacePath());
  constexpr unsigned gone = 65000;  // unplugged since the list was read
  ExchangeSettings with_gone;
  with_gone.interfaces = {gone, IndexOf("nb-pc"), IndexOf("nb-pc2")};
  with_gone.rounds = search_rounds;
  const Heard heard = Collect(with_gone);
  EXPECT_EQ(heard.ids.size(), 3u);
  // Told once, whatever the rounds: the adapter and the system's own text.
  ASSERT_EQ(heard.outcome.trouble.failed_sends.size(), 1u);
  EXPECT_EQ(heard.outcome.trouble.failed_sends[0].adapter, "interface 65000");
  EXPECT_TRUE(heard.outcome.trouble.failed_sends[0].reason.starts_with("Socket Error # "))
      << heard.outcome.trouble.failed_sends[0].reason;
  const auto told = DescribeTrouble(heard.outcome.trouble);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("The request could not be sent through interface 65000: Socket Error # ")) << told[0];
  EXPECT_EQ(told[0].find('\n'), std::string::npos) << told[0];

  ExchangeSettings only_gone;
  only_gone.interfaces = {gone};
  try {
    Collect(only_gone);
    ADD_FAILURE() << "a search that no adapter sent succeeded";
  } catch (const NetworkError& failure) {
    EXPECT_TRUE(std::string(failure.what()).starts_with("Socket Error # ")) << failure.what();
  }
}

// A buffer far smaller than a burst of answers: the system drops some and
// counts each one it dropped.
TEST(Adapters, AnswersLostForWantOfBufferAreCounted) {
  if (const std::string why = test::DropsUncountedReason(); !why.empty()) GTEST_SKIP() << why;
  constexpr int stations = 600;
  Simulator near({"--stations", std::to_string(stations)});
  ExchangeSettings small;
  small.interfaces = {IndexOf("nb-pc")};
  small.receive_buffer = 4096;
  const Heard heard = Collect(small, std::chrono::milliseconds(200));
  EXPECT_GT(heard.outcome.answers_lost, 0u);
  EXPECT_EQ(heard.ids.size() + heard.outcome.answers_lost, static_cast<std::size_t>(stations));
}

TEST(Adapters, TwoAdaptersOnOneLanListEachStationOnce) {
  test::AddBridgedAdapter();
  // Two different announcements that carry one MAC, and one station that
  // announces itself twice over.
  Simulator near({"--station", "TWN1,10.0.0.61,10.0.0.1,255.0.0.0,10.0.0.1,02.00.00.00.00.0A", "--station",
                  "TWN2,10.0.0.62,10.0.0.1,255.0.0.0,10.0.0.1,02.00.00.00.00.0A", "--stations", "1", "--twice"});
  const Heard heard = Collect({});
  std::vector<std::string> ids = heard.ids;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"S003", "TWN1", "TWN2"}));
  for (const auto& adapter : heard.adapters)
    EXPECT_TRUE(adapter.starts_with("nb-pc (") || adapter.starts_with("nb-pc3 (")) << adapter;
  const auto log = near.WaitForLog(2);
  ASSERT_EQ(log.size(), 2u);  // one search through each of the two adapters
}

TEST(Adapters, OnALanTwoAdaptersShareEveryRoundCountsOnceAndACommandGoesOnce) {
  test::AddBridgedAdapter();
  Simulator near({"--stations", "3"});
  ExchangeSettings rounds;
  rounds.rounds = search_rounds;
  const Heard heard = Collect(rounds);
  ASSERT_EQ(heard.ids.size(), 3u);
  // Each round reaches each station twice, and each answer the PC twice:
  // still three rounds answered, not more, and no weak link.
  EXPECT_EQ(heard.outcome.rounds_answered, (std::vector<int>{3, 3, 3}));
  near.WaitForLog(6);

  // The command goes through the adapter the station was heard on, alone.
  ExchangeSettings via_heard;
  via_heard.interfaces = {IndexOf(heard.adapters[0].substr(0, heard.adapters[0].find(' ')))};
  const auto command = BuildCommandMessage(u"TOGL", {10, 0, 0, 1}, {255, 0, 0, 0}, {10, 0, 0, 101},
                                           {0x02, 0x4E, 0x42, 0x00, 0x00, 0x01});
  EXPECT_EQ(BroadcastAndReceive(command, via_heard).sends, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto log = near.Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& datagram) { return datagram.bytes.size() == 22; }), 1);
  EXPECT_NE(near.WaitForState(R"("commands":["544f474c"])").find(R"("commands":["544f474c"])"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel
