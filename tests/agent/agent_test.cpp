// The agent's parts that need no network: its settings and agent.conf, the
// words a request becomes, the record of requests taken (across a restart),
// and the retained messages that follow its stations across searches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/options.h"
#include "agent/request_ledger.h"
#include "agent/request_runner.h"
#include "agent/station_records.h"

namespace nimbrel::agent {
namespace {

// mkdtemp replaces the Xs in name and makes the folder; on failure the folder is "" and the test's
// paths then start at the root.
std::string TemporaryFolder() {
  char name[] = "/tmp/nimbrel-agent-test-XXXXXX";
  return ::mkdtemp(name) ? name : "";
}

// The file sets site north and the command line south, and south wins. A relative password-file is
// taken beside the file, while an absolute cafile is kept as it is.
TEST(AgentOptions, TheCommandLineWinsOverTheFileAndFilesLieBesideIt) {
  const std::string folder = TemporaryFolder();
  const std::string conf = folder + "/agent.conf";
  {
    std::ofstream file(conf);
    file << "# comment\nbroker = mqtts://broker.example:8884\nsite = north\nuser = agent-north\n"
            "password-file = agent.password\ncafile = /etc/ca.pem\ninterval = 30\nhome-assistant = true\n";
  }
  // Owner-only permissions first, so the file is accepted.
  std::filesystem::permissions(conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::vector<std::string> words{"--config", conf, "--site", "south"};
  const auto parsed = ParseAgentOptions(words);
  ASSERT_TRUE(std::holds_alternative<AgentOptions>(parsed));
  const auto& options = std::get<AgentOptions>(parsed);
  EXPECT_EQ(options.broker, "mqtts://broker.example:8884");
  EXPECT_EQ(options.site, "south");
  EXPECT_EQ(options.password_file, folder + "/agent.password");
  EXPECT_EQ(options.cafile, "/etc/ca.pem");
  EXPECT_EQ(options.interval_seconds, 30);
  EXPECT_TRUE(options.home_assistant);

  // Adding read for others alone makes the same words refused, with the message naming why.
  std::filesystem::permissions(conf, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  const auto readable = ParseAgentOptions(words);
  ASSERT_TRUE(std::holds_alternative<OptionsProblem>(readable));
  EXPECT_NE(std::get<OptionsProblem>(readable).message.find("can be read by every user"), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST(AgentOptions, UnusableSettingsAreNamed) {
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"password = secret\n", "x.conf line 1: a password is never written here"},
      {"colour = blue\n", "x.conf line 1: 'colour' is not a setting of nimbrel-agent."},
      {"\ninterval = 2\n", "x.conf line 2: interval takes a whole number from 5 to 86400."},
      {"home-assistant = yes\n", "x.conf line 1: home-assistant takes true or false."},
      {"broker\n", "x.conf line 1: write name = value."},
  };
  // Each text is applied alone to fresh options; rfind at position 0 checks that the message
  // starts with the expected words, leaving room for more text after them.
  for (const auto& fault : cases) {
    AgentOptions options;
    const auto problem = ApplyConfigText(fault.text, "x.conf", options);
    ASSERT_TRUE(problem.has_value()) << fault.text;
    EXPECT_EQ(problem->message.rfind(fault.problem, 0), 0u) << problem->message;
  }
  // Each set names a config file that is missing or empty; the last three differ in whether a
  // broker is given, its scheme, and a slash in the site.
  const std::vector<std::vector<std::string>> refused{
      {"--config", "/nonexistent/agent.conf", "--broker", "mqtts://b", "--site", "s"},
      {"--config", "/dev/null", "--site", "s"},
      {"--config", "/dev/null", "--broker", "mqtt://b", "--site", "s"},
      {"--config", "/dev/null", "--broker", "mqtts://b", "--site", "a/b"},
  };
  for (const auto& words : refused)
    EXPECT_TRUE(std::holds_alternative<OptionsProblem>(ParseAgentOptions(words))) << words[2];
}

TEST(AgentRequests, ARequestBecomesNimbrelsOwnWords) {
  remote::Request configure;
  configure.kind = remote::RequestKind::configure;
  configure.mac = "02.4E.42.00.00.02";
  configure.ip = "192.168.50.77";
  configure.netmask = "255.255.255.0";
  configure.verify = true;
  // What the request leaves out comes back as words: wait 250, rounds 3, and a deadline of 10
  // seconds written as 10.000000.
  EXPECT_EQ(CommandWords(configure),
            (std::vector<std::string>{"config", "02.4E.42.00.00.02", "--ip", "192.168.50.77", "--mask",
                                      "255.255.255.0", "--verify", "--wait", "250", "--rounds", "3", "--deadline",
                                      "10.000000"}));
  remote::Request search;
  search.report = remote::SearchReport::check;
  search.search.interfaces = {"eth1"};
  // A search's interfaces come last, each after --interface.
  EXPECT_EQ(CommandWords(search), (std::vector<std::string>{"check", "--wait", "250", "--rounds", "3", "--deadline",
                                                            "10.000000", "--interface", "eth1"}));
  // Words the agent cannot use are refused as nimbrel refuses them; nothing is sent.
  remote::Request bad;
  bad.kind = remote::RequestKind::command;
  bad.mac = "not-a-mac";
  bad.command = "ABCD";
  // The bad MAC is caught before any command runs: exit status 2 and a message naming the word.
  const remote::Response response = RunRequest(bad);
  EXPECT_EQ(response.exit_status, 2);
  EXPECT_NE(response.err.find("'not-a-mac' is not a MAC address"), std::string::npos) << response.err;
}

TEST(AgentRequests, TheRecordKeepsEachIdAcrossARestart) {
  const std::string folder = TemporaryFolder();
  {
    // Take answers nothing the first time an id is seen and records it; a later Take returns the
    // record, with the answer once Finish has stored one.
    RequestLedger ledger(folder + "/requests.sqlite");
    EXPECT_FALSE(ledger.Take("a").has_value());
    EXPECT_FALSE(ledger.Take("b").has_value());
    ledger.Finish("a", "answer of a");
    const auto again = ledger.Take("a");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->answer, "answer of a");
  }
  // A new ledger on the same file reads both ids back.
  RequestLedger reopened(folder + "/requests.sqlite");
  const auto a = reopened.Take("a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->answer, "answer of a");
  const auto b = reopened.Take("b");  // taken, never finished: the agent stopped meanwhile
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(b->answer.has_value());
  std::filesystem::remove_all(folder);
  // A ledger in a missing folder cannot be opened and throws.
  EXPECT_THROW(RequestLedger("/nonexistent/folder/requests.sqlite"), std::runtime_error);
}

TEST(AgentStations, AStationGoneForTwoSearchesIsRemoved) {
  // Site north with Home Assistant on: each station gives its own retained message and a device
  // config.
  StationRecords records("north", true);
  const FoundStation one{"02.4E.42.00.00.01", R"({"id":"S001","mac":"02.4E.42.00.00.01"})", 3};
  const FoundStation two{"02.4E.42.00.00.02", R"({"id":"S002","mac":"02.4E.42.00.00.02"})", 2};
  // Three rounds, at a time given in seconds since the epoch; the next two searches come 60 and
  // 120 seconds later.
  auto messages = records.AfterSearch({one, two}, 3, 1797186000);
  ASSERT_EQ(messages.size(), 4u);  // each station and its Home Assistant device
  EXPECT_EQ(messages[0].topic, "nimbrel/v1/north/stations/02.4E.42.00.00.01");
  EXPECT_TRUE(messages[0].retain);
  EXPECT_EQ(messages[0].payload,
            R"({"id":"S001","mac":"02.4E.42.00.00.01","first_seen":"2026-12-13T18:20:00Z",)"
            R"("last_seen":"2026-12-13T18:20:00Z","rounds_answered":3,"rounds":3,"label":null})");
  EXPECT_EQ(messages[1].topic, "homeassistant/binary_sensor/nimbrel_north_024e42000001/config");

  messages = records.AfterSearch({one}, 3, 1797186060);  // two missed once: kept
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(records.size(), 2u);
  messages = records.AfterSearch({one}, 3, 1797186120);  // missed twice: removed, with its device
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[2].topic, "nimbrel/v1/north/stations/02.4E.42.00.00.02");
  // An empty retained payload clears the station's topic; its device config is cleared the same
  // way.
  EXPECT_EQ(messages[2].payload, "");
  EXPECT_TRUE(messages[2].retain);
  EXPECT_EQ(messages[3].topic, "homeassistant/binary_sensor/nimbrel_north_024e42000002/config");
  EXPECT_EQ(messages[3].payload, "");
  EXPECT_EQ(records.size(), 1u);
  // Station one keeps its first_seen while last_seen follows the third search, 120 seconds after
  // the first.
  EXPECT_NE(records.All()[0].payload.find(R"("first_seen":"2026-12-13T18:20:00Z","last_seen":"2026-12-13T18:22:00Z")"),
            std::string::npos);
}

}  // namespace
}  // namespace nimbrel::agent
