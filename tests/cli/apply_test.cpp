// nimbrel apply against nimbrel-sim: a plan in, configuration requests out
// only where a station's settings differ, a report per row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A plan file of the test's own, gone with the object.
class PlanFile {
 public:
  // Each plan gets its own temporary path built from the process id and a counter kept across
  // calls. For example, the third plan of process 4321 is nimbrel-plan-4321-3.csv, so neither test
  // processes nor successive plans in one process share a file.
  explicit PlanFile(const std::string& text) {
    static int count = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("nimbrel-plan-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".csv"))
                .string();
    Write(text);
  }
  // The file is removed with the object, so a failing check leaves no plan behind.
  ~PlanFile() { std::filesystem::remove(path_); }
  // Not copyable, so only one object ever removes the file.
  PlanFile(const PlanFile&) = delete;
  PlanFile& operator=(const PlanFile&) = delete;

  // Binary mode writes the bytes as given, so the CRLF line ends and NUL bytes of the spreadsheet
  // cases reach the file unchanged.
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The configuration requests (SETQ) among what the stations received.
std::vector<Bytes> ConfigurationRequests(const std::vector<LoggedDatagram>& log) {
  std::vector<Bytes> requests;
  // The first four bytes are compared with the first four characters of the literal. Datagrams
  // shorter than four bytes are skipped.
  for (const auto& datagram : log)
    if (datagram.bytes.size() >= 4 && std::equal(datagram.bytes.begin(), datagram.bytes.begin() + 4, "SETQ"))
      requests.push_back(datagram.bytes);
  return requests;
}

std::size_t Searches(const std::vector<LoggedDatagram>& log) {
  // A datagram counts only if it equals these four bytes exactly, so a longer datagram that merely
  // starts with them is not a search.
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const LoggedDatagram& datagram) {
    return datagram.bytes == Bytes{0x53, 0x52, 0x43, 0x48};
  }));
}

// The stations' log once the tool has ended and nothing more is on its way.
std::vector<LoggedDatagram> SettledLog(const Simulator& simulator) {
  // A 50 ms pause before the log is read, so datagrams still in flight when the tool exits are
  // counted too.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return simulator.Log();
}

json Settings(const std::string& ip, const std::string& dns = "10.0.0.1") {
  return {{"ip", ip}, {"gateway", "10.0.0.1"}, {"netmask", "255.0.0.0"}, {"dns", dns}};
}

json Announced(const std::string& id, const std::string& ip, const std::string& dns = "10.0.0.1") {
  json announced = {{"id", id}};
  // update merges the settings after the id into one flat object.
  announced.update(Settings(ip, dns));
  return announced;
}

// One report row: the line and MAC, the target's fields merged in, the result, and what the
// station announced (null when none was found). Equality of json objects does not depend on key
// order.
json Row(int line, const std::string& mac, json target, const std::string& result, json announced) {
  json row = {{"line", line}, {"mac", mac}};
  row.update(target);
  row["result"] = result;
  row["announced"] = announced;
  return row;
}

TEST(CliApply, EachRowEndsAsItsStationAnswered) {
  // Five stations; S004 takes its settings without acknowledging, which is no failure; S005 is not in the plan.
  Simulator simulator({"--stations", "5", "--config-silent", "02.4E.42.00.00.04"});
  const PlanFile plan(
      "mac,ip,gateway,netmask,dns,id\n"
      "02.4E.42.00.00.01,10.0.0.201,,,,S001\n"
      "02.4E.42.00.00.02,10.0.0.102,10.0.0.1,255.0.0.0,10.0.0.1,S002\n"
      "02:4e:42:00:00:03,,,,10.0.0.2,XXXX\n"
      "00.1A.2B.3C.4D.5E,10.0.0.50,,,,\n"
      "02-4E-42-00-00-04,10.0.0.204,,,,\n");
  // Row 4 keeps S003's address and takes only the new DNS. Row 5's MAC belongs to no station, so
  // its blank fields stay null and nothing is announced for it.
  const Outcome outcome = RunNimbrel({"apply", plan.path(), "--json"});
  // Status 1, because one row (the one not found) did not end changed or already set.
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const json expected = json::array({
      Row(2, "02.4E.42.00.00.01", Settings("10.0.0.201"), "changed", Announced("S001", "10.0.0.201")),
      Row(3, "02.4E.42.00.00.02", Settings("10.0.0.102"), "already set", Announced("S002", "10.0.0.102")),
      Row(4, "02.4E.42.00.00.03", Settings("10.0.0.103", "10.0.0.2"), "changed",
          Announced("S003", "10.0.0.103", "10.0.0.2")),
      Row(5, "00.1A.2B.3C.4D.5E", {{"ip", "10.0.0.50"}, {"gateway", nullptr}, {"netmask", nullptr}, {"dns", nullptr}},
          "not found", nullptr),
      Row(6, "02.4E.42.00.00.04", Settings("10.0.0.204"), "changed", Announced("S004", "10.0.0.204")),
  });
  EXPECT_EQ(json::parse(outcome.out), expected) << outcome.out;
  // The id is compared, never sent: a warning, and the row is applied all the same.
  EXPECT_NE(outcome.err.find("warning: " + plan.path() +
                             " line 4: the station 02.4E.42.00.00.03 announces the id \"S003\", not \"XXXX\""),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("note: " + plan.path() +
                             " line 6: the station 02.4E.42.00.00.04 announces the new settings; its "
                             "acknowledgement was lost."),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("1 of 5 rows did not end changed or already set."), std::string::npos) << outcome.err;

  // One search, a request for each station that differs (S004's three times, as no reply came), one search to
  // verify; each search in three rounds.
  const auto log = SettledLog(simulator);
  // Eleven datagrams: three rounds of the first search, the requests for rows 2 and 4, S004's
  // three, and three rounds of the verifying search.
  ASSERT_EQ(log.size(), 11u);
  // Two searches of three rounds each make six.
  EXPECT_EQ(Searches(log), 6u);
  // The first and last datagrams are both search rounds, so they are equal.
  EXPECT_EQ(log.front().bytes, log.back().bytes);
  // Row 6's request, which is sent three times with the same bytes.
  const Bytes s004_request = FromHex(
      "53455451"
      "0a000001"
      "ff000000"
      "0a0000cc"
      "024e42000004"
      "0a000001");
  // In plan order: rows 2 and 4 once each, then row 6 three times. Row 3 (already set) and row 5
  // (not found) send none.
  EXPECT_EQ(ConfigurationRequests(log), (std::vector<Bytes>{FromHex("53455451"
                                                                    "0a000001"
                                                                    "ff000000"
                                                                    "0a0000c9"
                                                                    "024e42000001"
                                                                    "0a000001"),
                                                            FromHex("53455451"
                                                                    "0a000001"
                                                                    "ff000000"
                                                                    "0a000067"
                                                                    "024e42000003"
                                                                    "0a000002"),
                                                            s004_request, s004_request, s004_request}));
}

TEST(CliApply, ListEditApplyAgainAsAnInstallerWould) {
  Simulator simulator({"--stations", "4"});
  const Outcome listed = RunNimbrel({"discover", "--csv"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::string site = listed.out;
  // Each edit must find its text, and replace changes the first occurrence only. The second edit
  // relies on DNS being the column just before the MAC in the listing, so the matched text is
  // station 04's DNS.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"S002,10.0.0.102,", "S002,10.0.0.202,"},
                                 {"10.0.0.1,02.4E.42.00.00.04", "192.168.7.7,02.4E.42.00.00.04"}}) {
    ASSERT_NE(site.find(from), std::string::npos) << site;
    site.replace(site.find(from), from.size(), to);
  }
  const PlanFile plan(site);

  // A dry run reports what would change and sends no request; only its search reaches the
  // stations.
  const Outcome dry = RunNimbrel({"apply", plan.path(), "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "Line  MAC Addr           IP          Gateway   NetMask    DNS          Result\n"
            "2     02.4E.42.00.00.01  10.0.0.101  10.0.0.1  255.0.0.0  10.0.0.1     already set\n"
            "3     02.4E.42.00.00.02  10.0.0.202  10.0.0.1  255.0.0.0  10.0.0.1     would change IP from 10.0.0.102\n"
            "4     02.4E.42.00.00.03  10.0.0.103  10.0.0.1  255.0.0.0  10.0.0.1     already set\n"
            "5     02.4E.42.00.00.04  10.0.0.104  10.0.0.1  255.0.0.0  192.168.7.7  would change DNS from 10.0.0.1\n");
  auto log = SettledLog(simulator);
  EXPECT_EQ(log.size(), 6u);  // the listing's search and the dry run's, three rounds each
  EXPECT_TRUE(ConfigurationRequests(log).empty());

  const Outcome applied = RunNimbrel({"apply", plan.path()});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.out,
            "Line  MAC Addr           IP          Gateway   NetMask    DNS          Result\n"
            "2     02.4E.42.00.00.01  10.0.0.101  10.0.0.1  255.0.0.0  10.0.0.1     already set\n"
            "3     02.4E.42.00.00.02  10.0.0.202  10.0.0.1  255.0.0.0  10.0.0.1     changed and verified\n"
            "4     02.4E.42.00.00.03  10.0.0.103  10.0.0.1  255.0.0.0  10.0.0.1     already set\n"
            "5     02.4E.42.00.00.04  10.0.0.104  10.0.0.1  255.0.0.0  192.168.7.7  changed and verified\n");
  log = SettledLog(simulator);
  // Fourteen: the six before, three rounds of the apply's search, two requests, and three rounds
  // of its verifying search.
  EXPECT_EQ(log.size(), 14u);
  EXPECT_EQ(ConfigurationRequests(log).size(), 2u);

  // The same plan again finds every station set: one search, no request.
  const Outcome again = RunNimbrel({"apply", plan.path(), "--json"});
  EXPECT_EQ(again.status, 0) << again.err;
  for (const auto& row : json::parse(again.out)) EXPECT_EQ(row.at("result"), "already set") << row;
  log = SettledLog(simulator);
  // Seventeen: one more search of three rounds and no request. Fifteen of them are search rounds,
  // from five searches in all.
  EXPECT_EQ(log.size(), 17u);
  EXPECT_EQ(Searches(log), 15u);
  EXPECT_EQ(ConfigurationRequests(log).size(), 2u);
}

TEST(CliApply, AFaultyPlanNamesItsLineAndFieldAndSendsNoRequest) {
  // ZERO announces an address no request may carry; S002 and S003 follow it.
  Simulator simulator({"--station", "ZERO,0.0.0.0,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E", "--stations", "2"});
  // mac is the last column, so every row below begins with an empty id.
  const std::string header = "id,ip,gateway,netmask,dns,mac\n";
  const std::string s002 = "02.4E.42.00.00.02";
  const std::string s003 = "02.4E.42.00.00.03";
  const struct {
    std::string plan;
    std::string says;
  } cases[] = {
      {header + ",10.0.0.2O2,,,," + s002 + "\n", "line 2, field ip: IP Address \"10.0.0.2O2\" is not an IPv4 address."},
      {header + ",0.0.0.0,,,," + s002 + "\n", "line 2, field ip: IP Address \"0.0.0.0\""},
      {header + ",,10.0.0.1.1,,," + s002 + "\n", "line 2, field gateway: Gateway \"10.0.0.1.1\""},
      {header + ",,,255.0.255.0,," + s002 + "\n", "line 2, field netmask: Network mask \"255.0.255.0\""},
      {header + ",,,,dns.example," + s002 + "\n", "line 2, field dns: DNS \"dns.example\""},
      {header + ",10.0.0.9,,,," + s002 + "\n,,,,,\n", "line 3, field mac: a MAC is needed on every row."},
      {header + ",,,,,02.4E.42.00.00\n", "line 2, field mac: \"02.4E.42.00.00\" is not a MAC address."},
      {header + ",10.0.0.8,,,," + s002 + "\n,10.0.0.9,,,,02:4e:42:00:00:02\n",
       "line 3, field mac: the station 02.4E.42.00.00.02 is already on line 2"},
      {header + ",10.0.0.9,,,," + s002 + "\n,10.0.0.009,,,," + s003 + "\n",
       "line 3, field ip: 10.0.0.9 is given to the station on line 2 as well"},
      // After the search: an address another station announces and keeps.
      {header + ",10.0.0.103,,,," + s002 + "\n",
       "line 2, field ip: 10.0.0.103 is the address of the station 02.4E.42.00.00.03, which keeps it."},
      {header + ",,,,10.0.0.2," + s003 + "\n,10.0.0.103,,,," + s002 + "\n",
       "line 3, field ip: 10.0.0.103 is the address of the station 02.4E.42.00.00.03, which keeps it (line 2)."},
      {header + ",,,,10.0.0.2,00.1A.2B.3C.4D.5E\n",
       "line 2, field ip: the station's current IP Address \"0.0.0.0\" cannot be a station's address"},
      {header + ",192.168.1.10,,255.255.255.0,," + s002 + "\n",
       "line 2, field ip: IP Address \"192.168.1.10\" is this PC's own address (adapter "},
      {header + ",192.168.1.10,,,,00.1A.2B.3C.4D.99\n",  // not found, refused all the same
       "line 2, field ip: IP Address \"192.168.1.10\" is this PC's own address (adapter "},
      {header + ",10.0.0.0,,,," + s002 + "\n",
       "line 2, field ip: IP Address \"10.0.0.0\" is the network address of the subnet 10.0.0.0/8, which no device "
       "can have. Change the last number."},
      {header + ",,,255.255.255.252,," + s003 + "\n",
       "line 2, field ip: the station's current IP Address \"10.0.0.103\" is the broadcast address of the subnet "
       "10.0.0.100/30, which no device can have. Change the last number. Give a new one in this field."},
      {"id,ip\nS002,10.0.0.9\n", "line 1: the header row has no mac column"},
      {"mac,address\n" + s002 + ",10.0.0.9\n", "line 1: \"address\" is not a column of a plan."},
      {"mac,ip,ip\n" + s002 + ",10.0.0.9,10.0.0.8\n", "line 1: the column ip is named twice."},
      {header + ",10.0.0.9," + s002 + "\n", "line 2: the row has 3 fields; the header row has 6."},
      {header + "\"S002,10.0.0.9,,,," + s002 + "\n", "line 2: a quoted field is not closed"},
      {"", "line 1: the plan is empty"},
  };
  // Every case must end with status 2 and nothing on standard output. The fault is prefixed by
  // "nimbrel: <path> " and followed by the note that no request was sent.
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    const PlanFile plan(text);
    const Outcome outcome = RunNimbrel({"apply", plan.path()});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("nimbrel: " + plan.path() + " " + says), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("nimbrel: no configuration request was sent.\n"), std::string::npos) << outcome.err;
  }
  // A missing file is refused before any search.
  const Outcome missing = RunNimbrel({"apply", "/nonexistent/site.csv"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "nimbrel: cannot read the plan /nonexistent/site.csv: No such file or directory.\n");

  // Only the checks after the search searched, in three rounds; nothing was ever configured.
  const auto log = SettledLog(simulator);
  // Twenty-one: the seven cases from "After the search" on each search once, in three rounds.
  EXPECT_EQ(log.size(), 21u);
  EXPECT_TRUE(ConfigurationRequests(log).empty());
}

TEST(CliApply, ReadsPlansAsSpreadsheetsSaveThem) {
  Simulator simulator;
  // The UTF-16 strings give their length because they hold NUL bytes, which would end a C string.
  // "\0002" is the octal escape \000 followed by '2', so the digit is not read into the escape.
  // For example, 18 is the two mark bytes plus the eight characters of "mac\tip\r\n" at two bytes
  // each.
  const struct {
    const char* name;
    std::string bytes;
    std::string mac;
  } plans[] = {
      // A European spreadsheet's "CSV UTF-8": semicolons, a byte order mark, CRLF, the formula guard.
      {"UTF-8, semicolons", "\xEF\xBB\xBFid;mac;ip;gateway\r\n'=S1;02.4E.42.00.00.01;10.0.0.201;192.168.1.1\r\n",
       "02.4E.42.00.00.01"},
      // "Unicode text": UTF-16 LE with its mark, tabs.
      {"UTF-16 LE, tabs",
       std::string("\xFF\xFEm\0a\0c\0\t\0i\0p\0\r\0\n\0", 18) +
           std::string("0\0002\0.\0004\0E\0.\0004\0002\0.\0000\0000\0.\0000\0000\0.\0000\0002\0\t\0", 36) +
           std::string("1\0000\0.\0000\0.\0000\0.\0002\0000\0002\0\r\0\n\0", 24),
       "02.4E.42.00.00.02"},
      {"UTF-16 BE, tabs",
       std::string("\xFE\xFF\0m\0a\0c\0\t\0i\0p\0\n", 16) +
           std::string("\0000\0002\0.\0004\0E\0.\0004\0002\0.\0000\0000\0.\0000\0000\0.\0000\0003\0\t", 36) +
           std::string("\0001\0000\0.\0000\0.\0000\0.\0002\0000\0003\0\n", 22),
       "02.4E.42.00.00.03"},
  };
  // Each plan re-addresses one station, to the .201, .202 and .203 checked below.
  for (const auto& plan : plans) {
    SCOPED_TRACE(plan.name);
    const PlanFile file(plan.bytes);
    const Outcome outcome = RunNimbrel({"apply", file.path(), "--json"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const json report = json::parse(outcome.out);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].at("mac"), plan.mac);
    EXPECT_EQ(report[0].at("result"), "changed");
  }
  EXPECT_NE(simulator.State().find(R"("mac":"02.4E.42.00.00.01","ip":"10.0.0.201")"), std::string::npos);
  EXPECT_NE(simulator.State().find(R"("mac":"02.4E.42.00.00.02","ip":"10.0.0.202")"), std::string::npos);
  EXPECT_NE(simulator.State().find(R"("mac":"02.4E.42.00.00.03","ip":"10.0.0.203")"), std::string::npos);
  const std::size_t datagrams = SettledLog(simulator).size();
  EXPECT_EQ(datagrams, 21u);  // per plan: search, request, search; each search in three rounds

  // Without its byte order mark UTF-16 is refused in one sentence; nothing is sent, not even a search.
  const PlanFile unmarked(std::string("m\0a\0c\0,\0i\0p\0\n\0", 14));
  const Outcome refused = RunNimbrel({"apply", unmarked.path()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "nimbrel: " + unmarked.path() +
                ": the file looks like UTF-16 text (little-endian) without a byte order mark, which cannot "
                "be told apart from other text for sure. Save it as \"CSV UTF-8\", or as \"Unicode text\" "
                "(UTF-16 with its byte order mark).\n"
                "nimbrel: no configuration request was sent.\n");
  // The refused file sent nothing, so the log is as it was before.
  EXPECT_EQ(SettledLog(simulator).size(), datagrams);
}

TEST(CliApply, AGatewayOutsideTheSubnetIsSentWithAWarning) {
  Simulator simulator;
  const PlanFile plan("mac,gateway\n02.4E.42.00.00.01,192.168.1.1\n");
  const Outcome outcome = RunNimbrel({"apply", plan.path()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "nimbrel: warning: " + plan.path() +
                             " line 2: the gateway 192.168.1.1 lies outside the subnet 10.0.0.0/8 of the address "
                             "10.0.0.101: the station will reach nothing beyond its subnet. It is sent as given.\n");
  // The one request is compared whole with the expected bytes.
  EXPECT_EQ(ConfigurationRequests(SettledLog(simulator)), (std::vector<Bytes>{FromHex("53455451"
                                                                                      "c0a80101"
                                                                                      "ff000000"
                                                                                      "0a000065"
                                                                                      "024e42000001"
                                                                                      "0a000001")}));
}

TEST(CliApply, ReadsThePlanFromStandardInput) {
  Simulator simulator;
  const PlanFile plan("mac,ip\n02.4E.42.00.00.01,10.0.0.201\n");
  // NIMBREL_CLI, when set, names the binary to run instead of the built one.
  const char* other = std::getenv("NIMBREL_CLI");
  // The shell redirects the plan to standard input, with "$0" as the binary and "$1" as the plan.
  // exec makes nimbrel's exit status the shell's.
  ChildProcess shell(
      {"/bin/sh", "-c", "exec \"$0\" apply - --json < \"$1\"", other ? other : NIMBREL_CLI_PATH, plan.path()});
  const Outcome outcome = shell.Finish();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(json::parse(outcome.out).at(0).at("result"), "changed") << outcome.out;

  const Outcome faulty = RunNimbrel({"apply", "-"});  // the test's own standard input holds no plan
  EXPECT_EQ(faulty.status, 2);
  EXPECT_NE(faulty.err.find("nimbrel: standard input line 1: "), std::string::npos) << faulty.err;
}

TEST(CliApply, HelpDescribesThePlanAndAHeldPortExitsThree) {
  const Outcome help = RunNimbrel({"apply", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--dry-run", "--json", "--wait", "--deadline", "--all-interfaces", "--interface", "PLAN",
                           "acknowledged but announces something else", "2  usage error or a fault in the plan"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  // The top-level help must name the apply command.
  EXPECT_NE(RunNimbrel({"--help"}).out.find("apply"), std::string::npos);

  Simulator simulator;
  const PlanFile plan("mac,ip\n02.4E.42.00.00.01,10.0.0.201\n");
  // Holding port 8444 while nimbrel runs makes its bind fail: exit status 3, the bind message, and
  // not one datagram sent.
  UdpPort holder(8444);
  const Outcome held = RunNimbrel({"apply", plan.path()});
  EXPECT_EQ(held.status, 3);
  EXPECT_EQ(held.err, "nimbrel: Could not bind socket. Address and port are already in use.\n");
  EXPECT_TRUE(SettledLog(simulator).empty());
}

}  // namespace
}  // namespace nimbrel::test
