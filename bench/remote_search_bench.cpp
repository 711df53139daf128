// A search through a far site's agent against the same search run on the
// site itself: `nimbrel discover --json --broker ... --site ...` from the
// desk, through Debian's mosquitto on the router, beside `nimbrel discover
// --json` run on the site's segment; and `discover --cached`. The target:
// the agent's way costs at most 50 ms more (median of the runs).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "broker_fixture.h"
#include "child_process.h"
#include "private_network.h"
#include "simulator.h"
#include "statistics.h"

namespace {

using namespace nimbrel::test;
using clock_type = std::chrono::steady_clock;

// Number of runs of each of the three ways; the medians compared are taken over these.
constexpr int runs = 20;

// The process whose command line holds `needle`, 0 when none does.
pid_t FindProcess(const std::string& needle) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Skips /proc entries whose names are not process numbers.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline");
    std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Arguments are joined with spaces, so needle may span them; processes whose command line
    // mentions strace are passed over.
    std::replace(words.begin(), words.end(), '\0', ' ');
    if (words.find(needle) != std::string::npos && words.find("strace") == std::string::npos)
      return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// Returns VmRSS in KiB from the process's status file, or -1 when the file or the line is missing.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// User and system CPU time of the process so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces, so fields are read from after the last ')';
  // the +2 skips it and the space that follows, landing on field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // Fields 14 and 15 are user and system time in clock ticks, which the tick rate turns into
  // seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Returns the wall time in ms of one child run, start-up included, optionally inside a network
// namespace. Any run that fails prints its stderr and ends the benchmark with status 1.
double TimedRun(const std::vector<std::string>& words, const std::string& network_namespace = {}) {
  const auto start = clock_type::now();
  ChildProcess child(words, ChildOptions{.network_namespace = network_namespace, .capture_err = true});
  const Outcome outcome = child.Finish();
  const double milliseconds = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  if (outcome.status != 0) {
    std::fprintf(stderr, "a run failed (%d): %s\n", outcome.status, outcome.err.c_str());
    std::exit(1);
  }
  return milliseconds;
}

}  // namespace

int main(int argc, char** argv) {
  EnterPrivateNetwork();
  const int stations = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string site = AddSiteBehindRouter();
  BrokerFixture broker;
  {
    // Created empty, then made readable only by its owner, and passed to the agent as its
    // configuration.
    std::ofstream empty(broker.Path("empty.conf"));
  }
  std::filesystem::permissions(broker.Path("empty.conf"), std::filesystem::perms::owner_read);
  std::filesystem::create_directory(broker.Path("state"));
  broker.Start();
  Simulator simulator({"--stations", std::to_string(stations)}, site);
  // The agent runs inside the site's namespace and reaches the broker at the router's address on
  // the site side.
  ChildProcess agent({NIMBREL_AGENT_PATH, "--broker", std::string("mqtts://") + router_site_address, "--site",
                      test_site, "--user", "agent-north", "--password-file", broker.Path("agent.pass"), "--cafile",
                      broker.Path("ca.pem"), "--interval", "3600", "--state-directory", broker.Path("state"),
                      "--config", broker.Path("empty.conf")},
                     ChildOptions{.network_namespace = site, .capture_err = false});
  // Arguments shared by every run from the desk side: the broker at its own address, with user
  // tech.
  const std::vector<std::string> through_broker{
      "--broker", std::string("mqtts://") + broker_address, "--site", test_site, "--user", "tech",
      "--password-file", broker.Path("tech.pass"), "--cafile", broker.Path("ca.pem")};
  // Until the agent is online.
  for (int tries = 0;; ++tries) {
    std::vector<std::string> words{NIMBREL_CLI_PATH, "discover", "--cached"};
    words.insert(words.end(), through_broker.begin(), through_broker.end());
    ChildProcess probe(words);
    const Outcome outcome = probe.Finish();
    if (outcome.status == 0 && outcome.err.find("last search was 20") != std::string::npos) break;
    if (tries > 100) {
      std::fprintf(stderr, "the agent did not come online\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  std::vector<double> local, remote, cached;
  // The three ways alternate within each run, so slow spells of the machine fall on all of them.
  for (int i = 0; i < runs; ++i) {
    // The local run happens inside the site's namespace, without broker arguments.
    local.push_back(TimedRun({NIMBREL_CLI_PATH, "discover", "--json"}, site));
    std::vector<std::string> words{NIMBREL_CLI_PATH, "discover", "--json"};
    words.insert(words.end(), through_broker.begin(), through_broker.end());
    remote.push_back(TimedRun(words));
    // The cached run reuses the remote arguments with --cached added.
    words.push_back("--cached");
    cached.push_back(TimedRun(words));
  }
  // With 20 runs, Median returns the 11th smallest value.
  const double local_median = nimbrel::bench::Median(local);
  const double remote_median = nimbrel::bench::Median(remote);
  std::printf("%d stations, %d runs each (median wall time of the nimbrel process)\n", stations, runs);
  std::printf("  discover on the site's segment:        %7.1f ms\n", local_median);
  std::printf("  discover through the agent and broker: %7.1f ms  (%+.1f ms; target at most +50 ms)\n",
              remote_median, remote_median - local_median);
  std::printf("  discover --cached:                     %7.1f ms\n", nimbrel::bench::Median(cached));
  // One agent idle between searches, and the broker that holds the site.
  const pid_t agent_pid = FindProcess(broker.Path("state"));
  const pid_t broker_pid = FindProcess(broker.Path("mosquitto.conf"));
  if (agent_pid > 0) {
    const double before = CpuSeconds(agent_pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    // The CPU seconds used over 10 s, times 100 for percent and divided by 10 s, come to the
    // difference times 10; 0.05 s gives 0.50 %.
    std::printf("  the agent idle: %ld KiB resident, %.2f %% of one core over 10 s\n", ResidentKiB(agent_pid),
                (CpuSeconds(agent_pid) - before) * 10);
  }
  if (broker_pid > 0) std::printf("  mosquitto: %ld KiB resident\n", ResidentKiB(broker_pid));
  // Stops the agent and waits up to 5 s for it to exit.
  agent.Signal(SIGTERM);
  agent.Wait(std::chrono::seconds(5));
  // Exits 0 only when the remote median is at most 50 ms above the local one.
  return remote_median - local_median <= 50 ? 0 : 1;
}
