// Tests of the findings about found stations and the address checks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/stations/findings.h"

namespace nimbrel {
namespace {

// The optional parse result is dereferenced without a check, so every text handed to this helper
// must be a well-formed dotted-decimal address.
IPv4Bytes Ip(const char* text) { return *ParseDottedDecimal(std::string_view(text)); }

Announcement Station(const char* ip, const char* mask, const char* gateway, std::uint8_t mac_last,
                     const char* id = "S001") {
  Announcement station;
  // Exactly four characters are copied and no terminator is looked for, so any id passed must hold
  // at least four.
  std::copy_n(id, 4, station.id.begin());
  station.ip = Ip(ip);
  station.netmask = Ip(mask);
  station.gateway = Ip(gateway);
  station.dns = Ip("192.168.1.1");
  station.mac = {0x02, 0x4E, 0x42, 0x00, 0x00, mac_last};
  return station;
}

// The PC: one LAN, and an adapter with no IPv4 address, which counts for nothing.
const std::vector<HostAdapter> pc_adapters{{"eth0", "192.168.1.10", "255.255.255.0", "192.168.1.1"},
                                           {"wlan0", "0.0.0.0", "0.0.0.0", "0.0.0.0"}};

// The common tail of the foreign-subnet sentence. Each case prepends "The address " and the
// station's IP.
const std::string foreign =
    " lies in no subnet of this PC's adapters: ping and the web page reach it only through a router, if at all. "
    "Re-address it first.";

TEST(Findings, EachFaultHasItsSentence) {
  using Stations = std::vector<Announcement>;
  using Said = std::vector<std::vector<std::string>>;
  // Each case names itself so that a failing comparison says which case it was.
  const struct {
    const char* name;
    Stations stations;
    Said findings;
  } cases[] = {
      {"fits", {Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1)}, {{}}},
      {"foreign subnet", {Station("10.0.0.101", "255.0.0.0", "10.0.0.1", 1)}, {{"The address 10.0.0.101" + foreign}}},
      {"the PC's own address",
       {Station("192.168.1.10", "255.255.255.0", "192.168.1.1", 1)},
       {{"The address 192.168.1.10 is this PC's own (adapter \"eth0\"): the two disturb each other. Re-address the "
         "station."}}},
      {"network address",
       {Station("192.168.1.0", "255.255.255.0", "0.0.0.0", 1)},
       {{"The address 192.168.1.0 is the network address of its subnet 192.168.1.0/24; no device can use it."}}},
      {"broadcast address",
       {Station("192.168.1.255", "255.255.255.0", "0.0.0.0", 1)},
       {{"The address 192.168.1.255 is the broadcast address of its subnet 192.168.1.0/24; no device can use "
         "it."}}},
      {"a /31 has no network or broadcast address", {Station("192.168.1.0", "255.255.255.254", "0.0.0.0", 1)}, {{}}},
      {"mask not contiguous",
       {Station("192.168.1.50", "255.0.255.0", "10.9.9.9", 1)},
       {{"The mask 255.0.255.0 is not a network mask: its one bits do not run unbroken from the left."}}},
      {"gateway outside",
       {Station("192.168.1.50", "255.255.255.0", "192.168.2.1", 1)},
       {{"The gateway 192.168.2.1 lies outside the station's subnet 192.168.1.0/24: the station cannot reach it."}}},
      {"two stations, one address",
       {Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1),
        Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 2),
        Station("192.168.1.51", "255.255.255.0", "192.168.1.1", 3)},
       {{"The station 02.4E.42.00.00.02 announces the same address 192.168.1.50."},
        {"The station 02.4E.42.00.00.01 announces the same address 192.168.1.50."},
        {}}},
      {"three stations, one address",
       {Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1),
        Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 2),
        Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 3)},
       {{"The stations 02.4E.42.00.00.02, 02.4E.42.00.00.03 announce the same address 192.168.1.50."},
        {"The stations 02.4E.42.00.00.01, 02.4E.42.00.00.03 announce the same address 192.168.1.50."},
        {"The stations 02.4E.42.00.00.01, 02.4E.42.00.00.02 announce the same address 192.168.1.50."}}},
      {"one station heard twice alike",
       {Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1),
        Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1)},
       {{}, {}}},
      {"one MAC, two settings",
       {Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1),
        Station("192.168.1.60", "255.255.255.0", "192.168.1.1", 1)},
       {{"Another announcement with this MAC says IP 192.168.1.60, mask 255.255.255.0, gateway 192.168.1.1, DNS "
         "192.168.1.1: two devices may share the MAC."},
        {"Another announcement with this MAC says IP 192.168.1.50, mask 255.255.255.0, gateway 192.168.1.1, DNS "
         "192.168.1.1: two devices may share the MAC."}}},
      {"one MAC, two identifiers",
       {Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1, "AAAA"),
        Station("192.168.1.50", "255.255.255.0", "192.168.1.1", 1, "BBBB")},
       {{"Another announcement with this MAC carries another ID: two devices may share the MAC."},
        {"Another announcement with this MAC carries another ID: two devices may share the MAC."}}},
      {"several at once",
       {Station("10.0.0.255", "255.255.255.0", "192.168.1.1", 1)},
       {{"The address 10.0.0.255" + foreign,
         "The address 10.0.0.255 is the broadcast address of its subnet 10.0.0.0/24; no device can use it.",
         "The gateway 192.168.1.1 lies outside the station's subnet 10.0.0.0/24: the station cannot reach it."}}},
  };
  // Each case's whole list of lists is compared at once, so an extra, missing or reordered
  // sentence fails the case.
  for (const auto& c : cases) EXPECT_EQ(FindingsAbout(c.stations, pc_adapters), c.findings) << c.name;
}

TEST(Findings, APcWithoutAddressesCannotTellAForeignSubnet) {
  const std::vector<Announcement> stations{Station("10.0.0.101", "255.0.0.0", "10.0.0.1", 1)};
  EXPECT_EQ(FindingsAbout(stations, {}), (std::vector<std::vector<std::string>>{{}}));
  const std::vector<HostAdapter> unaddressed{{"eth0", "0.0.0.0", "0.0.0.0", "0.0.0.0"}};
  EXPECT_EQ(FindingsAbout(stations, unaddressed), (std::vector<std::vector<std::string>>{{}}));
}

TEST(Findings, AnyAdapterSubnetWillDo) {
  const std::vector<HostAdapter> two_lans{{"eth0", "192.168.1.10", "255.255.255.0", "192.168.1.1"},
                                          {"eth1", "10.1.2.3", "255.0.0.0", "0.0.0.0"}};
  const std::vector<Announcement> stations{Station("10.0.0.101", "255.0.0.0", "10.0.0.1", 1)};
  EXPECT_EQ(FindingsAbout(stations, two_lans), (std::vector<std::vector<std::string>>{{}}));
}

// An adapter's further addresses are the PC's own, and their subnets its
// subnets, as much as its first.
TEST(Findings, EveryAddressOfEveryAdapterCounts) {
  // The fifth field lists further {address, mask} pairs of an adapter.
  const std::vector<HostAdapter> pc{
      {"eth0", "192.168.1.10", "255.255.255.0", "192.168.1.1", {{"172.20.0.5", "255.255.0.0"}}},
      {"eth1", "10.1.2.3", "255.255.255.0", "0.0.0.0", {{"10.9.0.1", "255.255.0.0"}, {"10.8.0.1", "255.255.0.0"}}}};
  const std::vector<Announcement> stations{Station("172.20.0.7", "255.255.0.0", "172.20.0.1", 1),
                                           Station("10.8.0.7", "255.255.0.0", "10.8.0.1", 2),
                                           Station("10.8.0.1", "255.255.0.0", "10.8.0.2", 3)};
  const auto findings = FindingsAbout(stations, pc);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0], std::vector<std::string>{});
  EXPECT_EQ(findings[1], std::vector<std::string>{});
  ASSERT_EQ(findings[2].size(), 1u);
  EXPECT_NE(findings[2][0].find("10.8.0.1 is this PC's own (adapter \"eth1\")"), std::string::npos) << findings[2][0];

  // The single-address check also sees further addresses. Its context is the owning adapter's name
  // in double quotes.
  for (const auto& [ip, adapter] : {std::pair{"172.20.0.5", "\"eth0\""}, std::pair{"10.8.0.1", "\"eth1\""}}) {
    const auto problem = CheckAddressOnNetwork(Ip(ip), Ip("255.255.0.0"), pc);
    ASSERT_TRUE(problem.has_value()) << ip;
    EXPECT_EQ(problem->fault, SettingsFault::address_of_this_pc) << ip;
    EXPECT_EQ(problem->context, adapter) << ip;
  }
}

TEST(CheckAddressOnNetwork, RefusesThePcsOwnAndASubnetsEnds) {
  const struct {
    const char* ip;
    const char* mask;
    std::optional<SettingsFault> fault;
    const char* context;
  } cases[] = {
      {"192.168.1.10", "255.255.255.0", SettingsFault::address_of_this_pc, "\"eth0\""},
      {"192.168.1.10", nullptr, SettingsFault::address_of_this_pc, "\"eth0\""},
      {"192.168.1.0", "255.255.255.0", SettingsFault::network_address, "192.168.1.0/24"},
      {"192.168.1.255", "255.255.255.0", SettingsFault::broadcast_address, "192.168.1.0/24"},
      {"10.1.255.255", "255.255.0.0", SettingsFault::broadcast_address, "10.1.0.0/16"},
      {"10.1.2.255", "255.255.0.0", std::nullopt, ""},
      {"192.168.1.4", "255.255.255.252", SettingsFault::network_address, "192.168.1.4/30"},
      {"192.168.1.4", "255.255.255.254", std::nullopt, ""},  // /31: both ends are hosts
      {"192.168.1.0", nullptr, std::nullopt, ""},            // no mask known yet
      {"192.168.1.50", "255.255.255.0", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // A null mask in the table stands for a mask not yet known and becomes nullopt.
    const auto mask = c.mask ? std::optional(Ip(c.mask)) : std::nullopt;
    const auto problem = CheckAddressOnNetwork(Ip(c.ip), mask, pc_adapters);
    // Whether a problem is present must match before its details are read. Otherwise the
    // dereferences below would touch an empty optional.
    ASSERT_EQ(problem.has_value(), c.fault.has_value()) << c.ip;
    if (!problem) continue;
    // Every problem from this check is reported against the IP field.
    EXPECT_EQ(problem->field, SettingsField::ip);
    EXPECT_EQ(problem->fault, *c.fault) << c.ip;
    EXPECT_EQ(problem->context, c.context) << c.ip;
  }
}

// DescribeProblem wraps the address in quotes and turns the fault and its context into one
// sentence ending in advice. Only the own-address sentence adds "to one that no other device
// uses".
TEST(CheckAddressOnNetwork, SaysToChangeTheLastNumber) {
  EXPECT_EQ(
      DescribeProblem(*CheckAddressOnNetwork(Ip("192.168.1.10"), Ip("255.255.255.0"), pc_adapters)),
      "IP Address \"192.168.1.10\" is this PC's own address (adapter \"eth0\"). Change the last number to one that "
      "no other device uses.");
  EXPECT_EQ(DescribeProblem(*CheckAddressOnNetwork(Ip("192.168.1.255"), Ip("255.255.255.0"), pc_adapters)),
            "IP Address \"192.168.1.255\" is the broadcast address of the subnet 192.168.1.0/24, which no device can "
            "have. Change the last number.");
  EXPECT_EQ(DescribeProblem(*CheckAddressOnNetwork(Ip("192.168.1.0"), Ip("255.255.255.0"), pc_adapters)),
            "IP Address \"192.168.1.0\" is the network address of the subnet 192.168.1.0/24, which no device can "
            "have. Change the last number.");
  // An adapter's name never brings control characters to a terminal.
  const std::vector<HostAdapter> odd{{"e\x1b[2J", "192.168.1.10", "255.255.255.0", "0.0.0.0"}};
  // The ESC byte 0x1B in the adapter name comes back as the four characters \x1B inside the
  // quotes, and the printable rest is kept. No mask is needed because the own-address check needs
  // none.
  EXPECT_EQ(CheckAddressOnNetwork(Ip("192.168.1.10"), std::nullopt, odd)->context, "\"e\\x1B[2J\"");
}

TEST(GatewayWarning, OnlyAGatewayOutsideTheSubnet) {
  const auto warn = [](const char* ip, const char* mask, const char* gateway) {
    return GatewayWarning({Ip(ip), Ip(mask), Ip(gateway), Ip("0.0.0.0")});
  };
  EXPECT_EQ(warn("192.168.1.50", "255.255.255.0", "192.168.2.1"),
            "the gateway 192.168.2.1 lies outside the subnet 192.168.1.0/24 of the address 192.168.1.50: the "
            "station will reach nothing beyond its subnet.");
  EXPECT_EQ(warn("192.168.1.50", "255.255.255.0", "192.168.1.1"), std::nullopt);
  EXPECT_EQ(warn("192.168.1.50", "255.255.0.0", "192.168.2.1"), std::nullopt);
  EXPECT_EQ(warn("192.168.1.50", "255.255.255.0", "0.0.0.0"), std::nullopt);  // no gateway
}

}  // namespace
}  // namespace nimbrel
