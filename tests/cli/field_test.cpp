// nimbrel in the field, against nimbrel-sim: a default route through a VPN's
// tunnel or none at all, a lossy link, a lost acknowledgement, an adapter
// whose sends fail, and two adapters on one LAN. The tests build on each
// other's networks and run in this order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "nimbrel_process.h"
#include "private_network.h"
#include "simulator.h"

namespace nimbrel::test {
namespace {

using nlohmann::json;

const std::vector<std::uint8_t> search_request{0x53, 0x52, 0x43, 0x48};

std::size_t Count(const std::vector<LoggedDatagram>& log, std::size_t length) {
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [&](const LoggedDatagram& datagram) { return datagram.bytes.size() == length; }));
}

// Runs a command of the system's in this private network; the test fails when it does.
void RunSystem(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(CliField, ATunnelAsDefaultRouteOrNoDefaultRouteStillReachesEveryStation) {
  Simulator simulator;
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> set_up;
    std::string mac;
    std::string ip;
  } cases[] = {
      // As WireGuard or OpenVPN sets it up: all traffic through the tunnel.
      {"default route through tun0",
       {{"tuntap", "add", "dev", "tun0", "mode", "tun"},
        {"address", "add", "10.8.0.2/24", "dev", "tun0"},
        {"link", "set", "tun0", "up"},
        {"route", "replace", "default", "dev", "tun0"}},
       "02.4E.42.00.00.01",
       "10.0.0.201"},
      // A laptop with a static address cabled to the stations.
      {"no default route", {{"route", "delete", "default"}}, "02.4E.42.00.00.02", "10.0.0.202"},
  };
  for (const auto& [what, set_up, mac, ip] : cases) {
    SCOPED_TRACE(what);
    for (const auto& words : set_up) RunIpHere(words);
    const Outcome listed = RunNimbrel({"discover", "--json"});
    const Outcome configured = RunNimbrel({"config", mac, "--ip", ip, "--verify"});
    if (std::string(what).find("tun0") != std::string::npos) RunIpHere({"link", "delete", "tun0"});
    SetDefaultRoute(true);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(json::parse(listed.out).size(), 3u) << listed.out;
    EXPECT_EQ(configured.status, 0) << configured.err;
    EXPECT_NE(configured.out.find("Verified: IP " + ip), std::string::npos) << configured.out;
  }
  // Nothing went into the tunnel: every request reached the stations from the PC's LAN address.
  for (const auto& datagram : simulator.Log()) EXPECT_EQ(datagram.from, std::string(pc_address) + ":8444");
}

// With seed 4, nimbrel-sim --loss 0.2 loses S002's request or answer in two
// of the three rounds of the first search, and S005's in none.
TEST(CliField, AStationThatAnsweredFewerRoundsHasAWeakLink) {
  const std::vector<std::string> lossy{"--stations", "20", "--loss", "0.2", "--seed", "4"};
  {
    Simulator simulator(lossy);
    const Outcome checked = RunNimbrel({"check"});
    EXPECT_EQ(checked.status, 1) << checked.err;
    EXPECT_NE(checked.out.find("02.4E.42.00.00.02 (10.0.0.102): Weak link: answered 1 of 3 searches.\n"),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("02.4E.42.00.00.01 (10.0.0.101): Weak link: answered 2 of 3 searches.\n"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(checked.out.find("02.4E.42.00.00.05 (10.0.0.105): Weak"), std::string::npos) << checked.out;
  }
  Simulator simulator(lossy);
  const Outcome listed = RunNimbrel({"discover", "--json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const json stations = json::parse(listed.out);
  ASSERT_EQ(stations.size(), 20u);
  const auto s002 =
      std::find_if(stations.begin(), stations.end(), [](const json& station) { return station.at("id") == "S002"; });
  ASSERT_NE(s002, stations.end());
  EXPECT_EQ(s002->at("notes").back(), "Weak link: answered 1 of 3 searches.");
}

TEST(CliField, AStationThatTookTheSettingsWithoutAcknowledgingIsASuccess) {
  Simulator simulator({"--config-silent", "02.4E.42.00.00.01"});
  const Outcome outcome = RunNimbrel({"config", "02.4E.42.00.00.01", "--ip", "10.0.0.201", "--verify"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Successful.\nVerified: IP 10.0.0.201, mask 255.0.0.0, gateway 10.0.0.1, DNS 10.0.0.1.\n");
  EXPECT_EQ(outcome.err,
            "nimbrel: note: no acknowledgement came, but the station announces the new settings: its acknowledgement "
            "was lost.\n");
  // A search, the request three times while no reply came, and the search that found it changed.
  const auto log = simulator.WaitForLog(9);
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(Count(log, 4), 6u);
  EXPECT_EQ(Count(log, 26), 3u);
}

// iptables drops what the PC sends through the second adapter: the send fails there, with the system's text.
TEST(CliField, ASendThatFailsThroughOneAdapterIsToldAndTheOthersSearch) {
  AddSecondLan();
  Simulator simulator;
  const std::string rule = "OUTPUT -o nb-pc2 -p udp --dport 1444 -j DROP";
  RunSystem("iptables -A " + rule);
  const Outcome outcome = RunNimbrel({"discover", "--json"});
  const Outcome sent = RunNimbrel({"send", "02.4E.42.00.00.01", "PING"});
  RunSystem("iptables -D " + rule);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(json::parse(outcome.out).size(), 3u);
  // Told once for the search, whatever its rounds.
  const std::string told =
      "nimbrel: warning: The request could not be sent through nb-pc2 (192.168.2.10/24): Socket Error # ";
  ASSERT_NE(outcome.err.find(told), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find(told, outcome.err.find(told) + 1), std::string::npos) << outcome.err;
  // The command goes only where the station was heard, so nothing fails there.
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err.find("PING"), std::string::npos);
}

TEST(CliField, ACommandReachesAStationOnceOnALanTwoAdaptersShare) {
  AddBridgedAdapter();  // nb-pc3 on the first LAN, beside nb-pc
  Simulator simulator;
  const Outcome outcome = RunNimbrel({"send", "02.4E.42.00.00.01", "TOGL"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string recorded = R"("commands":["544f474c"])";
  simulator.WaitForState(recorded);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto log = simulator.Log();
  EXPECT_EQ(Count(log, 4), 6u);  // three rounds through each of the two adapters
  EXPECT_EQ(Count(log, 22), 1u);
  EXPECT_NE(simulator.State().find(recorded), std::string::npos);
}

}  // namespace
}  // namespace nimbrel::test
