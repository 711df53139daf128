// Many sites through one Debian mosquitto: SITES sites of STATIONS stations
// each (default 100 x 100) publish their retained station records and agent
// status, as their agents do, from one process of this benchmark (the
// agents' messages, not 100 nimbrel-agent processes); a client subscribed to
// every site's stations beforehand times until it holds them all. Then
// `nimbrel discover --cached` of one site of 10 000 stations, and the
// broker's resident memory.
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "broker_fixture.h"
#include "child_process.h"
#include "private_network.h"
#include "remote/broker_connection.h"
#include "remote/messages.h"
#include "remote/site_client.h"
#include "remote/topics.h"

namespace {

using namespace nimbrel;
using namespace nimbrel::test;
using clock_type = std::chrono::steady_clock;

// Connects to the fixture's broker as the given user, trusting its ca.pem, with a random client id
// for each call, and waits up to 10 seconds for the connection before returning it.
std::unique_ptr<remote::BrokerConnection> Connect(BrokerFixture& broker, const std::string& user,
                                                  const std::string& password) {
  remote::BrokerSettings settings;
  settings.address = {broker_address, broker_port, true};
  settings.user = user;
  settings.password = password;
  settings.cafile = broker.Path("ca.pem");
  settings.client_id = "bench-" + remote::NewRandomId();
  auto connection = std::make_unique<remote::BrokerConnection>(settings);
  connection->Connect(std::chrono::seconds(10));
  return connection;
}

// Four hex bytes from the low 16 bits of site and of station follow the 02.4E prefix. Site 0x1234
// with station 5 gives 02.4E.12.34.00.05. Higher bits are dropped, so station 65536 gets the same
// text as station 0.
std::string Mac(int site, int station) {
  char text[32];
  std::snprintf(text, sizeof text, "02.4E.%02X.%02X.%02X.%02X", (site >> 8) & 0xFF, site & 0xFF, (station >> 8) & 0xFF,
                station & 0xFF);
  return text;
}

// Publishes one site's status and stations as its agent does.
void PublishSite(remote::BrokerConnection& connection, const std::string& site, int stations) {
  remote::AgentStatus status;
  status.online = true;
  status.version = "bench";
  status.since = remote::IsoTime(remote::UnixNow());
  status.last_search = status.since;
  status.station_count = static_cast<std::size_t>(stations);
  // Retained, so the broker keeps the last status for clients that subscribe later.
  connection.Publish({.topic = remote::AgentTopic(site), .payload = remote::EncodeAgentStatus(status), .retain = true,
                      .qos = 1, .response_topic = {}, .correlation = {}, .expiry_seconds = std::nullopt});
  for (int k = 0; k < stations; ++k) {
    // The site's name, hashed down to 16 bits, fills the site half of the MAC and the station
    // index fills the rest; the same MAC also names the station's topic.
    const std::string mac = Mac(static_cast<int>(std::hash<std::string>{}(site) & 0xFFFF), k);
    // The address holds 250 stations per third byte: k 503 gives 10.1.2.4.
    const remote::StationRecord record{
        R"({"id":"S)" + std::to_string(k) + R"(","ip":"10.1.)" + std::to_string(k / 250) + "." +
            std::to_string(k % 250 + 1) +
            R"(","gateway":"10.1.0.1","netmask":"255.255.0.0","dns":"10.1.0.1","mac":")" + mac +
            R"x(","adapter":"eth0 (10.1.0.2/16)","notes":[]})x",
        status.since, status.since, 3, 3, std::nullopt};
    // Retained at QoS 1, so each station stays on the broker for the reader that subscribes after
    // publishing ends.
    connection.Publish({.topic = remote::StationTopic(site, mac), .payload = remote::EncodeStationRecord(record),
                        .retain = true, .qos = 1, .response_topic = {}, .correlation = {},
                        .expiry_seconds = std::nullopt});
    // Lets the acknowledgements in, so that the window of messages in flight moves.
    if (k % 20 == 19)
      while (connection.NextEvent(std::chrono::milliseconds(0))) {
      }
  }
  // Drains until 50 ms pass with no event, so the site's last acknowledgements are taken in before
  // returning.
  while (connection.NextEvent(std::chrono::milliseconds(50))) {
  }
}

// Returns resident memory in KiB, read from VmRSS, of the first /proc entry whose command line
// contains needle, or -1 when none does. The command line is read with its NUL separators kept, so
// needle must lie within one argument.
long ResidentKiB(const std::string& needle) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline");
    std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (words.find(needle) == std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  EnterPrivateNetwork();
  // SITES and STATIONS come from the arguments; a non-number reads as 0.
  const int sites = argc > 1 ? std::atoi(argv[1]) : 100;
  const int per_site = argc > 2 ? std::atoi(argv[2]) : 100;
  BrokerFixture broker;
  broker.Start();

  // Subscribed before any publishing, to every site's stations; its events are only drained, never
  // counted.
  auto watcher = Connect(broker, "viewer", "viewer-secret");
  watcher->Subscribe("nimbrel/v1/+/stations/+", 0);
  const auto start = clock_type::now();
  {
    // The fleet connection closes at the end of this block, before the count begins.
    auto fleet = Connect(broker, "fleet", "fleet-secret");
    for (int s = 0; s < sites; ++s) {
      char name[16];
      std::snprintf(name, sizeof name, "site-%03d", s);
      PublishSite(*fleet, name, per_site);
      while (watcher->NextEvent(std::chrono::milliseconds(0))) {
      }
    }
  }
  std::size_t held = 0;
  // The ones counted above were dropped while publishing; count afresh from the retained copies.
  auto reader = Connect(broker, "viewer", "viewer-secret");
  reader->Subscribe("nimbrel/v1/+/stations/+", 0);
  const auto total = static_cast<std::size_t>(sites * per_site);
  const auto give_up = clock_type::now() + std::chrono::seconds(120);
  // Counts message events only, waiting up to 500 ms for each, until every station is in or 120
  // seconds pass; the time printed runs from before the first publish.
  while (held < total && clock_type::now() < give_up)
    if (auto event = reader->NextEvent(std::chrono::milliseconds(500));
        event && event->type == remote::ConnectionEvent::Type::message)
      ++held;
  const double all_seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  std::printf("%d sites x %d stations: published and held by a new client in %.2f s (%zu of %zu)\n", sites, per_site,
              all_seconds, held, total);
  // The broker process is found by its configuration file's path in its command line.
  std::printf("  mosquitto: %ld KiB resident\n", ResidentKiB(broker.Path("mosquitto.conf")));

  // One site of 10 000 stations, read at once.
  {
    auto fleet = Connect(broker, "fleet", "fleet-secret");
    PublishSite(*fleet, "big", 10000);
  }
  // The time runs from before the process starts until it exits.
  const auto cached_start = clock_type::now();
  ChildProcess cached({NIMBREL_CLI_PATH, "discover", "--cached", "--json", "--broker",
                       std::string("mqtts://") + broker_address, "--site", "big", "--user", "viewer",
                       "--password-file", broker.Path("viewer.pass"), "--cafile", broker.Path("ca.pem")});
  const Outcome outcome = cached.Finish();
  const double cached_ms = std::chrono::duration<double, std::milli>(clock_type::now() - cached_start).count();
  // Each '{' in the JSON output is counted as one station listed.
  const auto listed = std::count(outcome.out.begin(), outcome.out.end(), '{');
  std::printf("  discover --cached of one site of 10000 stations: %.0f ms, %ld listed, exit %d\n", cached_ms,
              static_cast<long>(listed), outcome.status);
  std::printf("  mosquitto after it: %ld KiB resident\n", ResidentKiB(broker.Path("mosquitto.conf")));
  // Succeeds only when every fleet station arrived and exactly 10000 were listed.
  return held == total && listed == 10000 ? 0 : 1;
}
