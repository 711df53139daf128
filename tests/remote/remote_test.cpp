// A far site from the desk, through a broker, in a private network of three
// parts: this process is the desk (192.168.1.10), the router (10.0.0.2 to
// the desk, 192.168.50.1 to the site) runs Debian's mosquitto, and the site
// (192.168.50.2) holds nimbrel-sim's stations and nimbrel-agent. The desk
// has no route to the site, and no broadcast crosses the router.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker_fixture.h"
#include "nimbrel_process.h"
#include "private_network.h"
#include "remote/broker_connection.h"
#include "remote/credential_store.h"
#include "remote/messages.h"
#include "remote/site_client.h"
#include "remote/topics.h"
#include "simulator.h"

namespace nimbrel::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The simulator's first two stations, written with dots as the tool prints them; the
// discovery-config test expects the same addresses lowercase and colon-separated.
const std::string s001_mac = "02.4E.42.00.00.01";
const std::string s002_mac = "02.4E.42.00.00.02";

// Suite-wide state made once in SetUpTestSuite and shared by every test in order. Tests that stop
// or restart the broker, or pause or kill the agent, bring it back before they end, so the tests
// after them still find a working site.
std::unique_ptr<BrokerFixture> broker;
std::unique_ptr<Simulator> stations;
std::unique_ptr<ChildProcess> agent;
std::string site_namespace;
std::string agent_state;

// The desk-side client options: by default the technician over TLS to the router's desk-side
// address. Each part can be swapped for a failure case: a wrong password file, the other
// authority's certificate, or broker_other_name, which the certificate does not name.
std::vector<std::string> Broker(const std::string& user = "tech", const std::string& password_file = "tech.pass",
                                const std::string& cafile = "ca.pem", const std::string& host = broker_address) {
  return {"--broker", "mqtts://" + host + ":" + std::to_string(broker_port), "--site", test_site, "--user", user,
          "--password-file", broker->Path(password_file), "--cafile", broker->Path(cafile)};
}

// words is taken by value, so the caller's list is left alone. With({"discover"}, Broker()) gives
// discover followed by the ten broker words.
std::vector<std::string> With(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The agent runs inside the site's namespace, so it reaches the broker by router_site_address;
// broker_address is only reachable from the desk. A keep-alive of 5 s is what the killed-agent
// test's 10-second wait is measured against. The agent gets an owner-only, empty configuration
// file.
void StartAgent() {
  agent = std::make_unique<ChildProcess>(
      std::vector<std::string>{NIMBREL_AGENT_PATH, "--broker",
                               std::string("mqtts://") + router_site_address + ":" + std::to_string(broker_port),
                               "--site", test_site, "--user", "agent-north", "--password-file",
                               broker->Path("agent.pass"), "--cafile", broker->Path("ca.pem"), "--interval", "5",
                               "--keepalive", "5", "--state-directory", agent_state, "--home-assistant",
                               "--config", broker->Path("empty.conf")},
      ChildOptions{.network_namespace = site_namespace, .capture_err = false});
}

// The site's state as `nimbrel sites --json` gives it.
json SiteState() {
  // Lists every site as the viewer, with no site named. The URL gives no port, so this relies on
  // the default TLS port being broker_port.
  const Outcome sites = RunNimbrel({"sites", "--json", "--broker", std::string("mqtts://") + broker_address,
                                    "--user", "viewer", "--password-file", broker->Path("viewer.pass"), "--cafile",
                                    broker->Path("ca.pem")});
  // A failed run, such as one during a broker restart, gives a null json; callers treat that as
  // "not yet" and poll again.
  if (sites.status != 0) return json();
  for (const auto& site : json::parse(sites.out))
    if (site["site"] == test_site) return site;
  return json();
}

// Waits until the site's agent is online with `count` stations published.
bool WaitForAgent(std::size_t count, seconds timeout = seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < give_up) {
    const json site = SiteState();
    // All three must hold in the same reading: the agent online, exactly count stations, and a
    // finished search (last_search not empty). Online with the right count is not enough after a
    // broker restart, until the agent has searched and published again.
    if (site.is_object() && site["online"] == true && site["count"] == count && site["last_search"] != "") return true;
    std::this_thread::sleep_for(milliseconds(200));
  }
  return false;
}

// Counts logged datagrams whose bytes begin with start, such as the four-character command "WXYZ".
// The size test comes first, so std::equal never reads past a shorter datagram. The log grows
// across tests, so callers compare counts or use a command no other test sends.
std::size_t CountStarting(const std::vector<LoggedDatagram>& log, const std::string& start) {
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const LoggedDatagram& datagram) {
    return datagram.bytes.size() >= start.size() && std::equal(start.begin(), start.end(), datagram.bytes.begin());
  }));
}

class RemoteSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The namespace comes first, since the simulator and agent run inside it. The fixture's
    // directory then gets empty.conf and the agent's state directory, and only then is Start
    // called, which waits until connections are accepted. The simulator starts before the agent,
    // so the agent's first search finds all three stations.
    site_namespace = AddSiteBehindRouter();
    broker = std::make_unique<BrokerFixture>();
    {
      // The inner scope closes the stream, so the empty file exists before its permissions are
      // set.
      std::ofstream empty(broker->Path("empty.conf"));
    }
    std::filesystem::permissions(broker->Path("empty.conf"), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write);
    agent_state = broker->Path("agent-state");
    std::filesystem::create_directory(agent_state);
    broker->Start();
    stations = std::make_unique<Simulator>(std::vector<std::string>{}, site_namespace);
    StartAgent();
    ASSERT_TRUE(WaitForAgent(3)) << "the agent did not publish the site's 3 stations";
  }
  // Torn down in the reverse order of startup: the agent, then the stations, then the broker.
  static void TearDownTestSuite() {
    agent.reset();
    stations.reset();
    broker.reset();
  }
};

// A discover with no broker options searches only from the desk. It must find nothing, and every
// datagram the simulator logged must come from an address beginning with site_address, that is,
// from inside the site.
TEST_F(RemoteSite, ABroadcastFromTheDeskDoesNotReachTheSite) {
  const std::size_t before = stations->Log().size();
  const Outcome local = RunNimbrel({"discover", "--json"});
  EXPECT_EQ(local.status, 0) << local.err;
  EXPECT_EQ(json::parse(local.out), json::array());
  for (const auto& datagram : stations->Log())
    EXPECT_EQ(datagram.from.rfind(site_address, 0), 0u) << "a datagram from " << datagram.from << " reached the site";
  (void)before;
}

TEST_F(RemoteSite, DiscoverThroughTheAgentListsTheFarStations) {
  const Outcome far = RunNimbrel(With({"discover", "--json"}, Broker()));
  ASSERT_EQ(far.status, 0) << far.err;
  const json listed = json::parse(far.out);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["mac"], s001_mac);
  // The adapter is the agent's interface at the site, which shows that the list came through the
  // agent.
  EXPECT_EQ(listed[0]["adapter"], "nb-site (192.168.50.2/24)");

  const Outcome table = RunNimbrel(With({"discover"}, Broker()));
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("MAC Addr"), std::string::npos);
  EXPECT_NE(table.out.find(s002_mac), std::string::npos);

  // The credentials from the user's settings file, the broker and site from
  // the options; then everything from the file. Under Wine the file would be
  // in %APPDATA% of the prefix that each run copies for itself, out of this
  // test's reach.
  if (!std::getenv("NIMBREL_CLI_UNDER_WINE")) {
    // XDG_CONFIG_HOME points at config, so the tool reads config/nimbrel/broker.conf. The password
    // file's relative path is taken from beside that file: config/nimbrel/../../tech.pass is the
    // fixture's tech.pass.
    std::filesystem::create_directories(broker->Path("config/nimbrel"));
    const auto write = [&](const std::string& text) {
      std::ofstream(broker->Path("config/nimbrel/broker.conf")) << text;
    };
    const std::string credentials =
        "user = tech\npassword-file = ../../tech.pass\ncafile = " + broker->Path("ca.pem") + "\n";
    write(credentials);
    ::setenv("XDG_CONFIG_HOME", broker->Path("config").c_str(), 1);
    // The first run takes the broker and site from its options (no port, so the default) and only
    // the credentials from the file; the second, with --remote, takes everything from the
    // rewritten file.
    const Outcome from_settings = RunNimbrel(
        {"discover", "--json", "--broker", std::string("mqtts://") + broker_address, "--site", test_site});
    write("broker = mqtts://" + std::string(broker_address) + ":" + std::to_string(broker_port) +
          "\nsite = " + test_site + "\n" + credentials);
    const Outcome all_from_settings = RunNimbrel({"discover", "--json", "--remote"});
    ::unsetenv("XDG_CONFIG_HOME");
    // The outcomes are checked only after unsetenv, so a failing ASSERT cannot leave the variable
    // set for later tests.
    ASSERT_EQ(from_settings.status, 0) << from_settings.err;
    EXPECT_EQ(json::parse(from_settings.out).size(), 3u);
    ASSERT_EQ(all_from_settings.status, 0) << all_from_settings.err;
    EXPECT_EQ(json::parse(all_from_settings.out).size(), 3u);
  }

  // The viewer reads what the agent already published, without a new search, and the note on
  // stderr says the agent is online.
  const Outcome cached = RunNimbrel(With({"discover", "--cached", "--json"}, Broker("viewer", "viewer.pass")));
  ASSERT_EQ(cached.status, 0) << cached.err;
  EXPECT_EQ(json::parse(cached.out).size(), 3u);
  EXPECT_NE(cached.err.find("online"), std::string::npos) << cached.err;
}

TEST_F(RemoteSite, ConfigReaddressesAFarStationAndSendCommandsItOnce) {
  const Outcome config = RunNimbrel(With({"config", s002_mac, "--ip", "192.168.50.77", "--mask", "255.255.255.0",
                                          "--gateway", "192.168.50.1", "--verify"},
                                         Broker()));
  EXPECT_EQ(config.status, 0) << config.err;
  // The expected text also names a DNS server that the command did not set.
  EXPECT_EQ(config.out, "Successful.\nVerified: IP 192.168.50.77, mask 255.255.255.0, gateway 192.168.50.1, DNS 10.0.0.1.\n")
      << config.out;
  // The test waits until the simulator holds the new address, so the next command does not race
  // the station's change.
  stations->WaitForState("192.168.50.77");

  const std::size_t before = CountStarting(stations->Log(), "WXYZ");
  const Outcome sent = RunNimbrel(With({"send", s001_mac, "WXYZ"}, Broker()));
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "Successful.\n");
  // The count must rise by exactly one: the command reached a station once.
  EXPECT_EQ(CountStarting(stations->WaitForLog(1), "WXYZ"), before + 1);
}

TEST_F(RemoteSite, ApplyRunsAPlanAtTheFarSite) {
  const std::string plan = broker->Path("plan.csv");
  {
    std::ofstream file(plan);
    file << "mac,ip,netmask,gateway\n" << s001_mac << ",192.168.50.61,255.255.255.0,192.168.50.1\n";
  }
  const Outcome applied = RunNimbrel(With({"apply", plan, "--json"}, Broker()));
  EXPECT_EQ(applied.status, 0) << applied.err;
  const json report = json::parse(applied.out);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["result"], "changed");
  stations->WaitForState("192.168.50.61");
}

// A client of the library, as the tests' own technician or viewer.
std::unique_ptr<remote::BrokerConnection> Client(const std::string& user, const std::string& password) {
  // Connects as a library client over TLS to the desk-side address. The random suffix keeps client
  // ids apart, since a broker drops an older client that uses the same id.
  remote::BrokerSettings settings;
  settings.address = {broker_address, broker_port, true};
  settings.user = user;
  settings.password = password;
  settings.cafile = broker->Path("ca.pem");
  settings.client_id = "test-" + user + "-" + remote::NewRandomId().substr(0, 8);
  auto connection = std::make_unique<remote::BrokerConnection>(settings);
  connection->Connect(seconds(5));
  return connection;
}

// Every answer on the response topic within the wait.
std::vector<remote::ReceivedMessage> Answers(remote::BrokerConnection& connection, milliseconds wait,
                                             std::size_t enough) {
  // Polls in 100 ms steps until enough messages arrive or the wait runs out; non-message events
  // are dropped. Fewer than enough is returned on time-out, which the viewer test relies on to see
  // no answer at all.
  std::vector<remote::ReceivedMessage> answers;
  const auto give_up = std::chrono::steady_clock::now() + wait;
  while (answers.size() < enough && std::chrono::steady_clock::now() < give_up) {
    const auto event = connection.NextEvent(milliseconds(100));
    if (event && event->type == remote::ConnectionEvent::Type::message) answers.push_back(event->message);
  }
  return answers;
}

remote::OutgoingMessage RequestMessage(const std::string& payload, const std::string& response_topic,
                                       const std::string& correlation) {
  // QoS 1 means the broker may deliver more than once. The response topic and correlation tell the
  // agent where and how to answer, and the 60 s expiry lets the broker drop a request that no one
  // takes in time.
  return {.topic = remote::RequestsTopic(test_site), .payload = payload, .retain = false, .qos = 1,
          .response_topic = response_topic, .correlation = correlation, .expiry_seconds = 60};
}

// The same payload and id are published twice. The agent carries out the command once and answers
// the second copy from its record, with repeated set and the same out. The 300 ms pause lets a
// wrongly repeated datagram reach the log before it is counted.
TEST_F(RemoteSite, ARequestDeliveredTwiceReachesItsStationOnce) {
  auto tech = Client("tech", "tech-secret");
  const std::string response_topic = remote::ResponseTopic(test_site, "twice");
  tech->Subscribe(response_topic);
  remote::Request request;
  request.id = "request-twice-" + remote::NewRandomId();
  request.kind = remote::RequestKind::command;
  request.mac = s001_mac;
  request.command = "ONCE";
  const std::string payload = remote::EncodeRequest(request);
  tech->Publish(RequestMessage(payload, response_topic, request.id));
  tech->Publish(RequestMessage(payload, response_topic, request.id));
  const auto answers = Answers(*tech, seconds(10), 2);
  ASSERT_EQ(answers.size(), 2u);
  const auto first = std::get<remote::Response>(remote::DecodeResponse(answers[0].payload));
  const auto second = std::get<remote::Response>(remote::DecodeResponse(answers[1].payload));
  EXPECT_EQ(first.out, "Successful.\n");
  EXPECT_FALSE(first.repeated);
  EXPECT_TRUE(second.repeated);
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(answers[1].correlation, request.id);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(CountStarting(stations->Log(), "ONCE"), 1u);
}

TEST_F(RemoteSite, MalformedOversizedAndUnknownRequestsAreAnsweredWithWhy) {
  auto tech = Client("tech", "tech-secret");
  const std::string response_topic = remote::ResponseTopic(test_site, "faults");
  tech->Subscribe(response_topic);
  // 70 KiB is above the 65536 bytes the agent reads. Each case waits for its own answer before the
  // next is sent, so the shared correlation "c" cannot mix them up.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"not json at all", "not a JSON object"},
      {std::string(70 * 1024, ' '), "at most 65536 are read"},
      {R"({"v":1,"id":"x1","kind":"reboot"})", "kind \"reboot\" is unknown"},
      {R"({"v":1,"id":"x2","kind":"command","mac":"02.4E.42.00.00.01","command":"TOOLONG"})",
       "four printable ASCII"},
  };
  for (const auto& [payload, why] : cases) {
    tech->Publish(RequestMessage(payload, response_topic, "c"));
    const auto answers = Answers(*tech, seconds(5), 1);
    ASSERT_EQ(answers.size(), 1u) << why;
    const auto response = std::get<remote::Response>(remote::DecodeResponse(answers[0].payload));
    ASSERT_TRUE(response.refused.has_value()) << why;
    EXPECT_NE(response.refused->find(why), std::string::npos) << *response.refused;
  }
  // The agent goes on.
  EXPECT_EQ(RunNimbrel(With({"discover"}, Broker())).status, 0);
}

// The viewer collects the per-station sensor configs from the discovery topics. Empty payloads are
// skipped rather than parsed.
TEST_F(RemoteSite, EachStationIsAHomeAssistantDeviceWithAConnectivitySensor) {
  auto viewer = Client("viewer", "viewer-secret");
  viewer->Subscribe("homeassistant/binary_sensor/+/config");
  std::vector<json> configs;
  const auto give_up = std::chrono::steady_clock::now() + seconds(5);
  while (configs.size() < 3 && std::chrono::steady_clock::now() < give_up) {
    const auto event = viewer->NextEvent(milliseconds(100));
    if (event && event->type == remote::ConnectionEvent::Type::message && !event->message.payload.empty())
      configs.push_back(json::parse(event->message.payload));
  }
  ASSERT_EQ(configs.size(), 3u);
  std::vector<std::string> macs;
  for (const json& config : configs) {
    EXPECT_EQ(config["device_class"], "connectivity");
    EXPECT_EQ(config["state_topic"].get<std::string>().rfind("nimbrel/v1/north/stations/", 0), 0u);
    EXPECT_EQ(config["availability_topic"], "nimbrel/v1/north/agent");
    // The MAC is taken from the device's first connection pair, lowercased with colons; it is
    // sorted because the order of arrival is not fixed.
    macs.push_back(config["device"]["connections"][0][1]);
  }
  std::sort(macs.begin(), macs.end());
  EXPECT_EQ(macs, (std::vector<std::string>{"02:4e:42:00:00:01", "02:4e:42:00:00:02", "02:4e:42:00:00:03"}));
}

// The viewer's request gets no answer within 3 s and reaches no station: the fixture's ACL keeps
// it from the agent. Through the tool, the same attempt ends with status 3 and a sentence naming
// the refusal.
TEST_F(RemoteSite, AViewerCannotMakeTheAgentAct) {
  auto viewer = Client("viewer", "viewer-secret");
  const std::string response_topic = remote::ResponseTopic(test_site, "viewer");
  viewer->Subscribe(response_topic);
  remote::Request request;
  request.id = "viewer-" + remote::NewRandomId();
  request.kind = remote::RequestKind::command;
  request.mac = s001_mac;
  request.command = "VIEW";
  viewer->Publish(RequestMessage(remote::EncodeRequest(request), response_topic, request.id));
  EXPECT_TRUE(Answers(*viewer, seconds(3), 1).empty());
  EXPECT_EQ(CountStarting(stations->Log(), "VIEW"), 0u);

  const Outcome through_tool = RunNimbrel(With({"send", s001_mac, "VIEW"}, Broker("viewer", "viewer.pass")));
  EXPECT_EQ(through_tool.status, 3);
  EXPECT_NE(through_tool.err.find("is not allowed to send requests to site north"), std::string::npos)
      << through_tool.err;
  EXPECT_EQ(CountStarting(stations->Log(), "VIEW"), 0u);
}

// Every connection failure ends with status 3, a sentence on stderr and nothing on stdout. The
// port-9999 case gives no credentials at all, since nothing listens there.
TEST_F(RemoteSite, ConnectionFailuresAreNamed) {
  const struct {
    std::vector<std::string> broker;
    std::string sentence;
  } cases[] = {
      {Broker("tech", "wrong.pass"), "refused the connection"},
      {Broker("nobody", "wrong.pass"), "refused the connection"},
      {Broker("tech", "tech.pass", "other-ca.pem"), "unknown certificate authority"},
      {Broker("tech", "tech.pass", "ca.pem", broker_other_name), "not made out to 10.0.0.3 (wrong host name)"},
      {{"--broker", "mqtts://10.0.0.2:9999", "--site", test_site}, "cannot be reached"},
  };
  for (const auto& failure : cases) {
    const Outcome outcome = RunNimbrel(With({"discover"}, failure.broker));
    EXPECT_EQ(outcome.status, 3) << failure.sentence;
    EXPECT_NE(outcome.err.find(failure.sentence), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  // Plain MQTT without --insecure-plain-mqtt is refused as a usage error, status 2, and the
  // message names the option that would allow it.
  const Outcome plain = RunNimbrel({"discover", "--broker", "mqtt://10.0.0.2", "--site", test_site});
  EXPECT_EQ(plain.status, 2);
  EXPECT_NE(plain.err.find("--insecure-plain-mqtt"), std::string::npos) << plain.err;
}

TEST_F(RemoteSite, WithoutAPasswordFileTheStoredPasswordIsUsed) {
  if (std::getenv("NIMBREL_CLI_UNDER_WINE")) GTEST_SKIP() << "nimbrel.exe keeps its passwords in Wine's own store";
  const std::vector<std::string> no_password_file = {
      "discover", "--json",
      "--broker", "mqtts://" + std::string(broker_address) + ":" + std::to_string(broker_port),
      "--site",   test_site,
      "--user",   "tech",
      "--cafile", broker->Path("ca.pem")};
  // The key is user@host:port, here "tech@" followed by broker_address and ":8883", the key the
  // tool looks up when no password file is named.
  const std::string key = remote::CredentialKey("tech", remote::BrokerAddress{broker_address, broker_port, true});
  const char* store = std::getenv("NIMBREL_TEST_CREDENTIAL_STORE");
  if (!store || std::string(store) != "1") {
    // No store: the broker's refusal comes with the reason no password was found.
    const Outcome refused = RunNimbrel(no_password_file);
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("note: no password was given, and none is stored: There is no Secret Service"),
              std::string::npos)
        << refused.err;
    GTEST_SKIP() << "no Secret Service for this run: with_private_keyring.sh makes one";
  }
  // Forgetting first makes sure the run without a stored password is refused by the broker.
  remote::ForgetPassword(key);
  const Outcome none_stored = RunNimbrel(no_password_file);
  EXPECT_EQ(none_stored.status, 3);
  EXPECT_NE(none_stored.err.find("refused the connection"), std::string::npos) << none_stored.err;

  ASSERT_TRUE(remote::StorePassword(key, "tech-secret").ok);
  const Outcome stored = RunNimbrel(no_password_file);
  // The password is forgotten before the assertions, so a failing run leaves nothing stored.
  remote::ForgetPassword(key);
  ASSERT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(json::parse(stored.out).size(), 3u);
}

TEST_F(RemoteSite, TheAgentReconnectsAfterTheBrokerRestartsAndRepublishes) {
  broker->Stop();
  broker->Start();  // no persistence: the retained messages are gone until the agent publishes them again
  // The longer wait covers the agent noticing the loss, reconnecting, searching and publishing its
  // retained messages again.
  EXPECT_TRUE(WaitForAgent(3, seconds(30)));
  const Outcome far = RunNimbrel(With({"discover", "--json"}, Broker()));
  EXPECT_EQ(far.status, 0) << far.err;
}

TEST_F(RemoteSite, ARequestDuringABrokerRestartIsCarriedOutOnce) {
  // The command's answer wait (3 s) keeps the agent busy while the broker
  // restarts: its answer is lost, the client sends the same request again
  // once the agent is back, and the agent answers from its record.
  ChildProcess slow = StartNimbrel(With({"send", s001_mac, "SLOW", "--wait", "3000"}, Broker()));
  // The test waits until SLOW reaches a station, so the agent is inside its 3-second answer wait
  // when the broker goes down.
  const auto give_up = std::chrono::steady_clock::now() + seconds(10);
  while (CountStarting(stations->Log(), "SLOW") == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(milliseconds(20));
  ASSERT_EQ(CountStarting(stations->Log(), "SLOW"), 1u);
  broker->Stop();
  broker->Start();
  const Outcome done = slow.Finish();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "Successful.\n");
  // Still exactly one SLOW: the request sent again was answered from the agent's record, not
  // carried out again.
  EXPECT_EQ(CountStarting(stations->Log(), "SLOW"), 1u);
  EXPECT_TRUE(WaitForAgent(3, seconds(30)));
}

TEST_F(RemoteSite, ARequestNoAgentTakesWithinItsExpiryIsSaidSo) {
  // A stopped process keeps its TCP connection open, so the broker still counts the agent as
  // connected while nothing reads the request.
  agent->Signal(SIGSTOP);  // connected, online, but answering nothing
  const Outcome late = RunNimbrel(With({"send", s001_mac, "LATE", "--expiry", "2"}, Broker()));
  agent->Signal(SIGCONT);
  EXPECT_EQ(late.status, 3);
  EXPECT_NE(late.err.find("No answer came from the agent of site north within the request's expiry of 2 s."),
            std::string::npos)
      << late.err;
  // The broker dropped it: the agent, going on, never carries it out.
  std::this_thread::sleep_for(seconds(2));
  EXPECT_EQ(CountStarting(stations->Log(), "LATE"), 0u);
}

TEST_F(RemoteSite, AKilledAgentIsShownOfflineAndRequestsFailFast) {
  // SIGKILL gives no clean disconnect, so the broker only notices when the keep-alive runs out.
  agent->Signal(SIGKILL);
  agent->Wait(seconds(5));
  json site;
  const auto give_up = std::chrono::steady_clock::now() + seconds(10);  // the keep-alive, 5 s, and a half
  while (std::chrono::steady_clock::now() < give_up) {
    site = SiteState();
    if (site.is_object() && site["online"] == false) break;
    std::this_thread::sleep_for(milliseconds(200));
  }
  ASSERT_TRUE(site.is_object());
  EXPECT_EQ(site["online"], false);
  EXPECT_EQ(site["state"].get<std::string>().rfind("offline since ", 0), 0u) << site.dump();

  // The send must fail within 5 s: the tool sees the offline status and does not wait out the
  // request's expiry.
  const auto started = std::chrono::steady_clock::now();
  const Outcome refused = RunNimbrel(With({"send", s001_mac, "GONE"}, Broker()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(5));
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("The agent of site north is offline since"), std::string::npos) << refused.err;
  EXPECT_EQ(CountStarting(stations->Log(), "GONE"), 0u);

  // A fresh agent is started so the site is running again at the end of this test.
  StartAgent();  // its record of requests is kept: the request delivered twice is still answered from it
  EXPECT_TRUE(WaitForAgent(3, seconds(20)));
}

}  // namespace
}  // namespace nimbrel::test
