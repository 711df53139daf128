// The built nimbrel against nimbrel-sim, both in this binary's private
// network: the PC side runs nimbrel, the stations live on the far side.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nimbrel_process.h"
#include "private_network.h"
#include "simulator.h"
#include "udp_port.h"

namespace nimbrel::test {
namespace {

using nlohmann::json;

// Written in the dotted upper-case form that nimbrel prints; s001_mac is the MAC of the first
// default station, S001 at 10.0.0.101.
const std::string s001_mac = "02.4E.42.00.00.01";
const std::string s002_mac = "02.4E.42.00.00.02";

// Counts the logged datagrams whose bytes equal the four-byte search request exactly.
// Configuration requests and commands differ in length, so they never count. The tests use this to
// prove that only searches reached the stations.
int Searches(const std::vector<LoggedDatagram>& log) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const LoggedDatagram& datagram) {
    return datagram.bytes == std::vector<std::uint8_t>{0x53, 0x52, 0x43, 0x48};
  }));
}

// std::getline drops each '\n', and a trailing newline adds no empty last line: "a\nb\n" gives two
// lines and "" gives none. A table of a header and four stations therefore counts 5.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A minimal RFC 4180 reader: quoted fields with doubled quotes.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Each line of text is one row, so a quoted field that holds a newline is not supported. That is
  // enough for nimbrel's output, where identifiers with control bytes are escaped.
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : Lines(text)) {
    // Each row starts with one empty field, so an empty line gives one empty field and a trailing
    // comma gives a last empty field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // Only inside quotes is a doubled quote a literal quote; the second quote is skipped by the
      // extra ++i. Example: "'@A""B",x reads as the two fields '@A"B and x.
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        // Quote characters themselves are never kept; they only switch the quoted state, so ""
        // outside quotes adds nothing.
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

// The stations of the far side live on a subnet that is none of the PC's.
std::string Foreign(const std::string& ip) {
  // The exact note text nimbrel is expected to give a station whose address is in none of the PC's
  // subnets. The tests compare it verbatim, in JSON notes and after the "nimbrel: note:" prefix on
  // standard error.
  return "The address " + ip +
         " lies in no subnet of this PC's adapters: ping and the web page reach it only through a router, if at "
         "all. Re-address it first.";
}

// Where the PC hears the first LAN's stations; nimbrel.exe under Wine sees
// the same interface by the same name.
constexpr const char* first_lan_adapter = "nb-pc (192.168.1.10/24)";

json Station(const std::string& id, const std::string& ip, const std::string& mac) {
  return {{"id", id},   {"ip", ip},     {"gateway", "10.0.0.1"},        {"netmask", "255.0.0.0"},
          {"dns", "10.0.0.1"}, {"mac", mac}, {"label", ""}, {"adapter", first_lan_adapter},
          {"notes", json::array({Foreign(ip)})}};
}

// What the simulator announces when no station options are given, in the order the tests expect
// the answers to arrive.
const json default_stations =
    json::array({Station("S001", "10.0.0.101", "02.4E.42.00.00.01"), Station("S002", "10.0.0.102", "02.4E.42.00.00.02"),
                 Station("S003", "10.0.0.103", "02.4E.42.00.00.03")});

// With --twice, six answers arrive, but the output must equal the three entries. Repeats are
// dropped, and the first arrival keeps its place. Standard error must stay empty.
TEST(CliDiscover, JsonListsEveryStationOnceInArrivalOrder) {
  Simulator simulator({"--twice"});  // each station answers twice
  const Outcome outcome = RunNimbrel({"discover", "--json"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(json::parse(outcome.out), default_stations);
  // One search, in three rounds.
  const auto log = simulator.WaitForLog(3);
  // Exactly three datagrams: the single search of one run, sent once per round.
  ASSERT_EQ(log.size(), 3u);
  for (const auto& datagram : log) {
    EXPECT_EQ(datagram.bytes, (std::vector<std::uint8_t>{0x53, 0x52, 0x43, 0x48}));
    // Each round leaves from the PC's address on the first LAN and from port 8444, the port that
    // the bind test later holds to make nimbrel fail.
    EXPECT_EQ(datagram.from, "192.168.1.10:8444");
  }
}

TEST(CliDiscover, CsvHasAHeaderRowAndQuotesWhereNeeded) {
  // The given identifier A,"B holds a comma and a quote, so nimbrel must quote it. ReadCsv undoes
  // that quoting, so this test checks field values and not the exact quoting. The header has no
  // label or notes column.
  Simulator simulator({"--station", "A,\"B,10.0.0.5,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E", "--stations", "1"});
  const Outcome outcome = RunNimbrel({"discover", "--csv"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The given station comes first, then S002, each with the adapter it was heard on as the seventh
  // field.
  EXPECT_EQ(ReadCsv(outcome.out),
            (std::vector<std::vector<std::string>>{
                {"id", "ip", "gateway", "netmask", "dns", "mac", "adapter"},
                {"A,\"B", "10.0.0.5", "10.0.0.1", "255.0.0.0", "10.0.0.1", "00.1A.2B.3C.4D.5E", first_lan_adapter},
                {"S002", "10.0.0.102", "10.0.0.1", "255.0.0.0", "10.0.0.1", "02.4E.42.00.00.02", first_lan_adapter}}));
}

// A spreadsheet would run a cell that starts with =, @, - or ' as a formula or special entry. Such
// an identifier gets one extra leading '. A field that then holds a comma or quote is quoted, with
// doubled quotes. Examples: @A"B becomes "'@A""B", and '=x1 becomes ''=x1. A=B1 stays as it is,
// because its = is not first. The whole text is compared exactly.
TEST(CliDiscover, CsvKeepsASpreadsheetFromRunningAnIdentifier) {
  // The fields after the address are shared; each station appends its own last MAC byte, 01 to 05,
  // so the five MACs differ.
  const std::string tail = ",10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.";
  Simulator simulator({"--station", "=1+2,10.0.0.5" + tail + "01", "--station", "@A\"B,10.0.0.6" + tail + "02",
                       "--station", "-2,3,10.0.0.7" + tail + "03", "--station", "'=x1,10.0.0.8" + tail + "04",
                       "--station", "A=B1,10.0.0.9" + tail + "05"});
  const Outcome outcome = RunNimbrel({"discover", "--csv"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Every row ends with the adapter column and a newline.
  const std::string adapter = std::string(",") + first_lan_adapter + "\n";
  EXPECT_EQ(outcome.out,
            "id,ip,gateway,netmask,dns,mac,adapter\n"
            "'=1+2,10.0.0.5,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.01" +
                adapter + "\"'@A\"\"B\",10.0.0.6,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.02" + adapter +
                "\"'-2,3\",10.0.0.7,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.03" + adapter +
                "''=x1,10.0.0.8,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.04" + adapter +
                "A=B1,10.0.0.9,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.05" + adapter);
}

TEST(CliDiscover, TableColumnsAreAlignedForATerminal) {
  Simulator simulator({"--station", "LONG,192.168.100.200,192.168.100.1,255.255.255.0,192.168.100.1,00.1A.2B.3C.4D.5E",
                       "--stations", "1"});
  const Outcome outcome = RunNimbrel({"discover"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "\u2116  ID    IP               Gateway        NetMask        DNS            MAC Addr           Adapter\n"
            "1  LONG  192.168.100.200  192.168.100.1  255.255.255.0  192.168.100.1  00.1A.2B.3C.4D.5E  " +
                std::string(first_lan_adapter) +
                "\n"
                "2  S002  10.0.0.102       10.0.0.1       255.0.0.0      10.0.0.1       02.4E.42.00.00.02  " +
                first_lan_adapter + "\n");
}

TEST(CliDiscover, IdentifierBytesNeverReachTheTerminalRaw) {
  // An identifier that would clear the screen, and one with a backslash.
  Simulator simulator({"--station", "\x1b[2J,10.0.0.5,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E", "--station",
                       "A\\\x7f"
                       "B,10.0.0.6,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5F"});
  // In the table, a control byte is written as \x with two upper-case hex digits, and a backslash
  // is doubled so that an escape can't be forged. The raw bytes A, \, DEL, B therefore appear as
  // A\\\x7FB.
  const Outcome table = RunNimbrel({"discover"});
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_NE(table.out.find("\\x1B[2J"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("A\\\\\\x7FB"), std::string::npos) << table.out;
  const Outcome csv = RunNimbrel({"discover", "--csv"});
  // CSV uses the same escaping; row 1 is the first station after the header.
  EXPECT_EQ(ReadCsv(csv.out).at(1).at(0), "\\x1B[2J");

  // JSON keeps the exact characters, escaped by JSON itself.
  const Outcome listed = RunNimbrel({"discover", "--json"});
  // No raw escape byte reaches standard output in JSON either; the JSON writer escapes control
  // characters itself. Parsing gives back the original characters.
  EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
  const json stations = json::parse(listed.out);
  EXPECT_EQ(stations.at(0).at("id"), "\x1b[2J");
  // The literal is split after \x7f because a hex escape would otherwise take the following B as
  // one more hex digit.
  EXPECT_EQ(stations.at(1).at("id"),
            "A\\\x7f"
            "B");
}

// No answer at all is not a failure for discover: status 0, an empty JSON array, and a CSV of only
// the header row.
TEST(CliDiscover, NoStationGivesAnEmptyList) {
  Simulator simulator({"--stations", "0"});
  const Outcome listed = RunNimbrel({"discover", "--json"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(json::parse(listed.out), json::array());
  EXPECT_EQ(RunNimbrel({"discover", "--csv"}).out, "id,ip,gateway,netmask,dns,mac,adapter\n");
}

// ABC1 fits the PC's LAN; two stations share an address; S004 sits on the far subnet.
const std::vector<std::string> mixed_stations{
    "--station",  abc1_station,
    "--station",  "DUP1,192.168.1.60,192.168.1.1,255.255.255.0,192.168.1.1,02.4E.42.00.00.0A",
    "--station",  "DUP2,192.168.1.60,192.168.1.1,255.255.255.0,192.168.1.1,02.4E.42.00.00.0B",
    "--stations", "1"};

// Among these four stations, ABC1 has no finding. DUP1 and DUP2 each get a note naming the other
// by MAC, and S004 gets the foreign-subnet note. For the table and CSV the notes go to standard
// error, one line each, in listing order. In JSON they stay inside each station, and standard
// error is empty.
TEST(CliDiscover, FindingsFollowTheTableAndAreNotesInJson) {
  Simulator simulator(mixed_stations);
  const std::string notes =
      "nimbrel: note: 02.4E.42.00.00.0A (192.168.1.60): The station 02.4E.42.00.00.0B announces the same address "
      "192.168.1.60.\n"
      "nimbrel: note: 02.4E.42.00.00.0B (192.168.1.60): The station 02.4E.42.00.00.0A announces the same address "
      "192.168.1.60.\n"
      "nimbrel: note: 02.4E.42.00.00.04 (10.0.0.104): " +
      Foreign("10.0.0.104") + "\n";
  const Outcome table = RunNimbrel({"discover"});
  EXPECT_EQ(table.status, 0) << table.err;
  // A header plus four station rows; the notes add no lines to standard output.
  EXPECT_EQ(Lines(table.out).size(), 5u) << table.out;
  EXPECT_EQ(table.err, notes);

  const Outcome csv = RunNimbrel({"discover", "--csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "id,ip,gateway,netmask,dns,mac,adapter");  // no column of notes
  EXPECT_EQ(ReadCsv(csv.out).at(1).size(), 7u);
  EXPECT_EQ(csv.err, notes);

  const Outcome listed = RunNimbrel({"discover", "--json"});
  EXPECT_EQ(listed.err, "");
  const json stations = json::parse(listed.out);
  // stations[2], DUP2, mirrors stations[1] and is left unchecked.
  ASSERT_EQ(stations.size(), 4u);
  EXPECT_EQ(stations[0].at("notes"), json::array());
  EXPECT_EQ(stations[1].at("notes"),
            json::array({"The station 02.4E.42.00.00.0B announces the same address 192.168.1.60."}));
  EXPECT_EQ(stations[3].at("notes"), json::array({Foreign("10.0.0.104")}));
}

// check prints a one-line summary and exits 0 when there is no finding, even when no station
// answered. With findings, it prints them on standard output without the note prefix, then a count
// of stations with findings, and exits 1. Its JSON equals discover's.
TEST(CliCheck, ExitsOneWhenSomeStationHasAFinding) {
  {
    Simulator simulator({"--station", abc1_station});
    const Outcome outcome = RunNimbrel({"check"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "No findings: 1 station(s) answered.\n");
    EXPECT_EQ(json::parse(RunNimbrel({"check", "--json"}).out).at(0).at("notes"), json::array());
  }
  {
    Simulator simulator({"--stations", "0"});
    const Outcome outcome = RunNimbrel({"check"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "No station answered.\n");
  }
  Simulator simulator(mixed_stations);
  const Outcome outcome = RunNimbrel({"check"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(outcome.out,
            "02.4E.42.00.00.0A (192.168.1.60): The station 02.4E.42.00.00.0B announces the same address "
            "192.168.1.60.\n"
            "02.4E.42.00.00.0B (192.168.1.60): The station 02.4E.42.00.00.0A announces the same address "
            "192.168.1.60.\n"
            "02.4E.42.00.00.04 (10.0.0.104): " +
                Foreign("10.0.0.104") +
                "\n"
                "3 of 4 station(s) have findings.\n");
  const Outcome listed = RunNimbrel({"check", "--json"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(json::parse(listed.out), json::parse(RunNimbrel({"discover", "--json"}).out));
  // This simulator saw three runs, check, check --json and discover --json, each a single search
  // in three rounds: 3 × 3 = 9. The two earlier simulators ended with their blocks, so their
  // searches are not in this log.
  EXPECT_EQ(Searches(simulator.WaitForLog(9)), 9);  // one search each, in three rounds
}

// The listing is one entry per MAC: the first announcement is kept, giving "1 of 1". The note
// spells out the other announcement's settings.
TEST(CliCheck, OneMacInTwoDifferentAnnouncementsIsAFinding) {
  // Two devices that share a MAC: the first is listed, the second is told.
  Simulator simulator({"--station", abc1_station, "--station",
                       "ABC2,192.168.1.51,192.168.1.1,255.255.255.0,10.0.0.1,00.1A.2B.3C.4D.5E"});
  const Outcome outcome = RunNimbrel({"check"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(outcome.out,
            "00.1A.2B.3C.4D.5E (192.168.1.50): Another announcement with this MAC says IP 192.168.1.51, mask "
            "255.255.255.0, gateway 192.168.1.1, DNS 10.0.0.1: two devices may share the MAC.\n"
            "1 of 1 station(s) have findings.\n");
}

TEST(CliDiscover, WaitLengthensTheAnswerWait) {
  // With --rounds 1 only one search goes out, so how many answers are seen depends on the wait
  // alone. The second answer comes 400 ms after the first, so the default wait ends before it.
  Simulator simulator({"--pause", "400"});  // 400 ms between answers
  // The long wait first: it sees the simulator's whole answer out.
  EXPECT_EQ(json::parse(RunNimbrel({"discover", "--json", "--wait", "800", "--rounds", "1"}).out), default_stations);
  EXPECT_EQ(json::parse(RunNimbrel({"discover", "--json", "--rounds", "1"}).out).size(), 1u);
}

// The deadline ends the search even while answers keep coming. The run still exits 0 and lists the
// distinct stations received so far. A warning on standard error gives the deadline and that
// count.
TEST(CliDiscover, DeadlineEndsAFloodWithTheStationsSoFar) {
  Simulator simulator({"--flood", "1000000"});
  const Outcome outcome = RunNimbrel({"discover", "--json", "--deadline", "0.5"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(json::parse(outcome.out), default_stations);
  EXPECT_NE(outcome.err.find(
                "warning: the search reached its deadline of 0.5 s; the 3 station(s) received so far are listed."),
            std::string::npos)
      << outcome.err;
}

// By default and with --all-interfaces, nimbrel searches every adapter. It finds the three
// stations of the first LAN and FAR2 behind the second adapter, each tagged with the adapter it
// was heard on. The stations are found with std::find, because the order of answers from two LANs
// is not fixed.
TEST(CliDiscover, EveryAdapterByDefaultAndInterfaceRestricts) {
  AddSecondLan();
  Simulator first;
  Simulator second(
      {"--station", "FAR2,172.16.0.50,172.16.0.1,255.255.0.0,172.16.0.1,00.1A.2B.3C.4D.5E", "--stations", "0"},
      SecondFarNamespacePath());
  const json far2 = {{"id", "FAR2"},
                     {"ip", "172.16.0.50"},
                     {"gateway", "172.16.0.1"},
                     {"netmask", "255.255.0.0"},
                     {"dns", "172.16.0.1"},
                     {"mac", "00.1A.2B.3C.4D.5E"},
                     {"label", ""},
                     {"adapter", "nb-pc2 (192.168.2.10/24)"},
                     {"notes", json::array({Foreign("172.16.0.50")})}};
  json expected = default_stations;
  expected.push_back(far2);
  // The empty string stands for running with no flag; *all is false for it, so nothing is added.
  for (const auto* all : {"--all-interfaces", ""}) {
    std::vector<std::string> words{"discover", "--json"};
    if (*all) words.push_back(all);
    const Outcome outcome = RunNimbrel(words);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const json both = json::parse(outcome.out);
    ASSERT_EQ(both.size(), 4u) << outcome.out;
    for (const auto& station : expected) EXPECT_NE(std::find(both.begin(), both.end(), station), both.end()) << station;
  }
  // One search per LAN and run, three rounds each, each from the PC's address on that LAN.
  const auto first_log = first.WaitForLog(6);
  const auto second_log = second.WaitForLog(6);
  ASSERT_EQ(first_log.size(), 6u);
  EXPECT_EQ(first_log[5].from, "192.168.1.10:8444");
  ASSERT_EQ(second_log.size(), 6u);
  EXPECT_EQ(second_log[0].from, "192.168.2.10:8444");
  EXPECT_EQ(second_log[0].bytes, (std::vector<std::uint8_t>{0x53, 0x52, 0x43, 0x48}));

  // Restricted to nb-pc2, only the second LAN is searched, so only FAR2 is listed.
  const Outcome restricted = RunNimbrel({"discover", "--json", "--interface", "nb-pc2"});
  EXPECT_EQ(restricted.status, 0) << restricted.err;
  EXPECT_EQ(json::parse(restricted.out), json::array({far2}));

  // The station behind the second adapter takes new settings.
  const Outcome configured = RunNimbrel({"config", "00.1A.2B.3C.4D.5E", "--ip", "172.16.0.77", "--verify"});
  EXPECT_EQ(configured.status, 0) << configured.err;
  second.WaitForState(R"("ip":"172.16.0.77")");
  // And a command reaches it.
  EXPECT_EQ(RunNimbrel({"send", "00.1A.2B.3C.4D.5E", "PING"}).status, 0);
  // 2 + 1 searches, search, SETQ, search, search, PING; each search in three rounds.
  const auto commands = second.WaitForLog(20);
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const auto& datagram) {
    // PING is matched by length and its first four bytes; std::equal reads just four characters of
    // the literal, never its terminating null. Twenty-two bytes is the size of the command sent in
    // SendsTheCommandMessageAndShowsTheAnswer: four groups of four bytes and one of six.
    return datagram.bytes.size() == 22 && std::equal(datagram.bytes.begin(), datagram.bytes.begin() + 4, "PING");
  })) << commands.size();

  // An unknown adapter is a usage error: status 2, nothing on standard output. The message lists
  // the adapters that are up.
  const Outcome unknown = RunNimbrel({"discover", "--interface", "nb-pc9"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  // Every adapter that is up may be named, loopback too (whose name is the system's own).
  EXPECT_TRUE(unknown.err.starts_with("nimbrel: no IPv4 adapter named 'nb-pc9' is up. The adapters are: "))
      << unknown.err;
  // Only the test's own adapters are checked by name, since the loopback's name depends on the
  // system.
  for (const char* name : {"nb-pc", "nb-pc2"}) EXPECT_NE(unknown.err.find(name), std::string::npos) << unknown.err;
}

TEST(CliConfig, ReaddressesAStationAndVerifies) {
  Simulator simulator;
  // The MAC is given with colons and in lower case and is still matched to S001.
  const Outcome outcome = RunNimbrel({"config", "02:4e:42:00:00:01", "--ip", "10.0.0.201", "--verify"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Successful.\nVerified: IP 10.0.0.201, mask 255.0.0.0, gateway 10.0.0.1, DNS 10.0.0.1.\n");
  const auto log = simulator.WaitForLog(7);
  // The request is log[3], the first datagram after the three search rounds.
  ASSERT_EQ(log.size(), 7u);  // search, configuration request, search; each search in three rounds
  // SETQ, gateway and mask kept, the new address, the MAC, DNS kept.
  EXPECT_EQ(log[3].bytes, FromHex("53455451"
                                  "0a000001"
                                  "ff000000"
                                  "0a0000c9"
                                  "024e42000001"
                                  "0a000001"));
  // The simulator's state now has the new address for this MAC.
  EXPECT_NE(simulator.State().find(R"("mac":"02.4E.42.00.00.01","ip":"10.0.0.201")"), std::string::npos);
}

// Without --verify, no second search follows, and only "Successful." is printed.
TEST(CliConfig, EveryFieldGivenGoesOutAsGiven) {
  Simulator simulator;
  const Outcome outcome = RunNimbrel({"config", s002_mac, "--ip", "192.168.1.20", "--mask", "255.255.255.0",
                                      "--gateway", "192.168.1.1", "--dns", "8.8.4.4"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Successful.\n");
  const auto log = simulator.WaitForLog(4);
  ASSERT_EQ(log.size(), 4u);  // a search in three rounds, the configuration request
  EXPECT_EQ(log[3].bytes, FromHex("53455451"
                                  "c0a80101"
                                  "ffffff00"
                                  "c0a80114"
                                  "024e42000002"
                                  "08080404"));
}

// Each case exits 1 with nothing on standard output. The datagram counts are traced as follows. A
// deaf station gets 3 search rounds, 3 requests and 3 more rounds, so 9. A wrong reply gets 3 + 1
// = 4, since it is not retried. An absent MAC gets the search alone, so 3.
TEST(CliConfig, NoAcknowledgementOrNoStationExitsOne) {
  const struct {
    std::vector<std::string> simulator;
    std::string mac;
    std::string says;
    std::size_t datagrams;
  } cases[] = {
      // A search, the request three times, and a search that finds the station unchanged.
      {{"--config-deaf", s001_mac},
       s001_mac,
       "did not answer within 250 ms, 3 times, and announces IP 10.0.0.101, mask 255.0.0.0, gateway 10.0.0.1, DNS "
       "10.0.0.1.",
       9},
      // A reply came, but no acknowledgement: nothing is sent again.
      {{"--config-reply", "lower"}, s001_mac, "does not begin with \"SETR\": setr", 4},
      {{"--config-reply", "short"}, s001_mac, "does not begin with \"SETR\": SET", 4},
      {{}, "00.1A.2B.3C.4D.5E", "no station with MAC 00.1A.2B.3C.4D.5E answered", 3},
  };
  for (const auto& [options, mac, says, datagrams] : cases) {
    SCOPED_TRACE(says);
    Simulator simulator(options);
    const Outcome outcome = RunNimbrel({"config", mac, "--dns", "10.0.0.2"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
    // Gives any late datagram time to reach the simulator's log before it is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(simulator.Log().size(), datagrams);
  }
}

TEST(CliConfig, AStationsUnusableCurrentAddressIsNotSentBack) {
  Simulator simulator({"--station", "ZERO,0.0.0.0,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E"});
  const Outcome outcome = RunNimbrel({"config", "00.1A.2B.3C.4D.5E", "--dns", "10.0.0.2"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("current IP Address \"0.0.0.0\" cannot be a station's address"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("--ip"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(simulator.Log().size(), 3u);  // the search only, in three rounds
}

TEST(CliConfig, ThePcsOwnAddressAndASubnetsEndsAreRefused) {
  Simulator simulator;
  const std::string s003_mac = "02.4E.42.00.00.03";
  const struct {
    std::string mac;
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {s001_mac,
       {"--ip", "192.168.1.10", "--mask", "255.255.255.0", "--gateway", "192.168.1.1"},
       "nimbrel: IP Address \"192.168.1.10\" is this PC's own address (adapter "},
      {s001_mac,
       {"--ip", "10.0.0.0"},
       "nimbrel: IP Address \"10.0.0.0\" is the network address of the subnet 10.0.0.0/8, which no device can have. "
       "Change the last number.\n"},
      {s001_mac,
       {"--ip", "192.168.7.255", "--mask", "255.255.255.0"},
       "nimbrel: IP Address \"192.168.7.255\" is the broadcast address of the subnet 192.168.7.0/24, which no device "
       "can have. Change the last number.\n"},
      // S003 keeps 10.0.0.103, which the new mask makes its subnet's broadcast address.
      {s003_mac,
       {"--mask", "255.255.255.248"},
       "nimbrel: the station's current IP Address \"10.0.0.103\" is the broadcast address of the subnet 10.0.0.96/29, "
       "which no device can have. Change the last number. Give a new one with --ip.\n"},
  };
  std::size_t searches = 0;
  for (const auto& [mac, options, says] : cases) {
    SCOPED_TRACE(says);
    std::vector<std::string> words{"config", mac};
    words.insert(words.end(), options.begin(), options.end());
    const Outcome outcome = RunNimbrel(words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
    ++searches;
  }
  // Only the searches reached the stations.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto log = simulator.Log();
  // Every datagram logged was a search round: 4 cases × 3 rounds = 12, and no request went out.
  EXPECT_EQ(log.size(), 3 * searches);  // three rounds each
  EXPECT_EQ(Searches(log), static_cast<int>(3 * searches));
}

TEST(CliConfig, AGatewayOutsideTheSubnetIsSentWithAWarning) {
  Simulator simulator;
  const Outcome outcome = RunNimbrel({"config", s001_mac, "--gateway", "192.168.1.1"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err,
            "nimbrel: warning: the gateway 192.168.1.1 lies outside the subnet 10.0.0.0/8 of the address 10.0.0.101: "
            "the station will reach nothing beyond its subnet. It is sent as given.\n");
  const auto log = simulator.WaitForLog(4);
  ASSERT_EQ(log.size(), 4u);  // a search in three rounds, the configuration request
  EXPECT_EQ(log[3].bytes, FromHex("53455451"
                                  "c0a80101"
                                  "ff000000"
                                  "0a000065"
                                  "024e42000001"
                                  "0a000001"));
}

TEST(CliConfig, VerifyFailsWhenTheStationAcknowledgesButKeepsItsSettings) {
  // A station of the test's own on the PC side, which says "SETR" and changes nothing.
  const Bytes announcement = FromHex(
      "53545542"
      "0a000001"
      "ff000000"
      "0a000005"
      "001a2b3c4d5e"
      "0a000001");
  // This port takes the place of a station. It hears nimbrel's datagrams and answers to nimbrel's
  // port 8444 on loopback.
  UdpPort station(1444);
  auto running = StartNimbrel({"config", "00.1A.2B.3C.4D.5E", "--ip", "10.0.0.6", "--verify"});
  std::vector<Bytes> requests;
  // The loop stops after three distinct requests (the search, the request and the verify search)
  // or after ten seconds, so a silent nimbrel can't hold the test forever.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (requests.size() < 3 && Clock::now() < give_up) {
    for (const auto& request : station.Collect(10)) {
      // A PC with a second LAN (a test before may have added it) sends each
      // request through both adapters, and this station hears both copies.
      if (!requests.empty() && requests.back() == request.bytes) continue;
      requests.push_back(request.bytes);
      const bool search = request.bytes == Bytes{0x53, 0x52, 0x43, 0x48};
      // A search gets the fixed announcement and every other datagram gets the four-byte
      // acknowledgement, so the verify search finds the old address still set.
      station.SendTo(search ? announcement : Bytes{0x53, 0x45, 0x54, 0x52}, "127.0.0.1", 8444);
    }
  }
  const Outcome outcome = running.Finish();
  // Exit 1 though "Successful." was printed: the acknowledgement came, but verification failed.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Successful.\n");
  EXPECT_NE(outcome.err.find("the station acknowledged but announces IP 10.0.0.5, mask 255.0.0.0, gateway 10.0.0.1, "
                             "DNS 10.0.0.1 instead of IP 10.0.0.6, mask 255.0.0.0, gateway 10.0.0.1, DNS 10.0.0.1."),
            std::string::npos)
      << outcome.err;
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], FromHex("53455451"
                                 "0a000001"
                                 "ff000000"
                                 "0a000006"
                                 "001a2b3c4d5e"
                                 "0a000001"));
}

// Every case is rejected before anything is sent. The cases cover a malformed MAC, address, mask,
// gateway or DNS, a command that isn't exactly four characters, a rejected --wait value, --json
// with --csv, and an unknown command. Each exits 2 with nothing on standard output and an error
// prefixed "nimbrel: ".
TEST(CliInput, EveryInvalidInputExitsTwoAndSendsNothing) {
  Simulator simulator;
  const std::vector<std::vector<std::string>> cases = {
      {"config", "02.4E.42.00.00"},
      {"config", "02:4E-42:00:00:01", "--ip", "10.0.0.5"},
      {"config", "024E42000001", "--ip", "10.0.0.5"},
      {"config", "02.4E.42.00.00.0G", "--ip", "10.0.0.5"},
      {"config", s001_mac, "--ip", "10.0.0"},
      {"config", s001_mac, "--ip", "10.0.0.256"},
      {"config", s001_mac, "--ip", " 10.0.0.5"},
      {"config", s001_mac, "--ip", "0.0.0.0"},
      {"config", s001_mac, "--ip", "255.255.255.255"},
      {"config", s001_mac, "--mask", "255.0.255.0"},
      {"config", s001_mac, "--gateway", "10.0.0.1.1"},
      {"config", s001_mac, "--dns", "dns.example"},
      {"send", s001_mac, "ABC"},
      {"send", s001_mac, "ABCDE"},
      {"send", "02.4E.42.00.00", "ABCD"},
      {"discover", "--wait", "100"},
      {"discover", "--json", "--csv"},
      {"frobnicate"},
  };
  for (const auto& words : cases) {
    std::string joined;
    for (const auto& word : words) joined += word + " ";
    SCOPED_TRACE(joined);
    const Outcome outcome = RunNimbrel(words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("nimbrel: ")) << outcome.err;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The log is empty, not even holding a search. That sets these cases apart from the refusals in
  // ThePcsOwnAddressAndASubnetsEndsAreRefused, which come after a search.
  EXPECT_TRUE(simulator.Log().empty());
}

TEST(CliSend, SendsTheCommandMessageAndShowsTheAnswer) {
  Simulator simulator;
  // The MAC is given with dashes and in lower case. --wait 3000 leaves time for the test to answer
  // in the station's place.
  auto running = StartNimbrel({"send", "02-4e-42-00-00-02", "RB T", "--show-answer", "--wait", "3000"});
  // The station records the command and does not answer; answer in its place.
  const auto log = simulator.WaitForLog(4, 10000);
  ASSERT_EQ(log.size(), 4u);  // a search in three rounds, the command once
  // The command's four characters come first, "RB T" with its space, followed by the station's
  // settings as found by the search.
  EXPECT_EQ(log[3].bytes, FromHex("52422054"
                                  "0a000001"
                                  "ff000000"
                                  "0a000066"
                                  "024e42000002"));
  UdpPort answerer(9000);
  answerer.SendTo({0x53, 0x45, 0x54, 0x52, 0xE9, 0x1B, 0x00}, "127.0.0.1", 8444);
  const Outcome outcome = running.Finish();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The answer is shown twice: as upper-case hex bytes separated by spaces, and as text with
  // printable ASCII kept and every other byte written as \x and two hex digits.
  EXPECT_EQ(outcome.out, "Successful.\nhex: 53 45 54 52 E9 1B 00\ntext: SETR\\xE9\\x1B\\x00\n");
  const std::string recorded = R"("commands":["52422054"])";
  EXPECT_NE(simulator.WaitForState(recorded).find(recorded), std::string::npos);
}

// No answer to a command is only a remark on standard error with status 0, but an absent station
// is a failure with status 1.
TEST(CliSend, NoAnswerIsNoFailureButAMissingStationIs) {
  Simulator simulator;
  const Outcome sent = RunNimbrel({"send", s001_mac, "PING", "--show-answer"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "Successful.\n");
  EXPECT_NE(sent.err.find("no answer within 250 ms"), std::string::npos);
  const Outcome missing = RunNimbrel({"send", "00.1A.2B.3C.4D.5E", "PING"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no station with MAC 00.1A.2B.3C.4D.5E"), std::string::npos);
}

TEST(CliNetwork, APortHeldElsewhereExitsThreeWithTheCoreText) {
  Simulator simulator;
  // Holding nimbrel's port 8444 makes every command fail to bind. Each one exits 3 with the same
  // message, and no datagram reaches the simulator.
  UdpPort holder(8444);
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"discover"}, {"config", s001_mac, "--ip", "10.0.0.9"}, {"send", s001_mac, "ABCD"}}) {
    SCOPED_TRACE(words.front());
    const Outcome outcome = RunNimbrel(words);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "nimbrel: Could not bind socket. Address and port are already in use.\n");
  }
  EXPECT_TRUE(simulator.Log().empty());
}

// An answer too large for nimbrel's receive is a network failure: status 3 and no output.
TEST(CliNetwork, AnOversizedAnswerIsANetworkFailure) {
  Simulator simulator({"--oversize-after", "1"});
  const Outcome outcome = RunNimbrel({"discover"});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "nimbrel: Socket Error # 10040\nMessage too long.\n");
}

TEST(CliAdapters, ListsThePcsAdaptersAsTheDialogReadsThem) {
  const Outcome listed = RunNimbrel({"adapters", "--json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const json adapters = json::parse(listed.out);
  // The JSON lists every adapter, so the test only checks that the first LAN's entry is among
  // them.
  const json pc = {
      {"description", "nb-pc"}, {"ip", "192.168.1.10"}, {"netmask", "255.255.255.0"}, {"gateway", "0.0.0.0"}};
  EXPECT_NE(std::find(adapters.begin(), adapters.end(), pc), adapters.end()) << listed.out;

  const Outcome table = RunNimbrel({"adapters"});
  EXPECT_EQ(table.status, 0);
  const auto lines = Lines(table.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Description  IP")) << table.out;
  // Description is padded to 13, its 11 characters plus 2, so nb-pc is followed by 8 spaces.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "nb-pc        192.168.1.10  255.255.255.0  0.0.0.0"), lines.end())
      << table.out;
}

TEST(CliAdapters, WritesANonAsciiNameAsTheLocaleShowsIt) {
  if (std::getenv("NIMBREL_CLI_UNDER_WINE")) GTEST_SKIP() << "Wine gives its adapters names of its own";
  // The adapter name is shown as is under a UTF-8 locale and as \x escapes of its bytes under the
  // C locale.
  const std::string name = "nb-\xC3\xA9";  // "nb-é" in UTF-8, as Linux keeps interface names
  test::RunIpHere({"link", "add", name, "type", "veth", "peer", "name", "nb-e-peer"});
  // setenv may invalidate the pointer that getenv returned, so the old value is copied into kept
  // first.
  const char* before = std::getenv("LC_ALL");
  const std::string kept = before ? before : "";
  const struct {
    const char* locale;
    std::string shown;
  } cases[] = {{"C.UTF-8", name}, {"C", "nb-\\xC3\\xA9"}};
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    const Outcome table = RunNimbrel({"adapters"});
    EXPECT_EQ(table.status, 0) << table.err;
    const auto lines = Lines(table.out);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(c.shown + "  "); }),
              lines.end())
        << c.locale << ":\n"
        << table.out;
  }
  // LC_ALL is put back as it was, unset if it was unset. EXPECT failures don't end the test, so
  // this and the link deletion always run.
  if (before)
    ::setenv("LC_ALL", kept.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  test::RunIpHere({"link", "delete", name});
}

// Each help text goes to standard output with status 0 and an empty standard error, and lists the
// meaning of exit status 2.
TEST(CliConventions, HelpAndVersionOnStandardOutput) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--help"}, {"discover", "--help"}, {"config", "--help"}, {"send", "--help"}, {"adapters", "--help"}}) {
    const Outcome outcome = RunNimbrel(words);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(outcome.out.find("2  usage error or invalid input"), std::string::npos) << words.front();
  }
  EXPECT_TRUE(RunNimbrel({"--version"}).out.starts_with("nimbrel 1."));
}

}  // namespace
}  // namespace nimbrel::test
