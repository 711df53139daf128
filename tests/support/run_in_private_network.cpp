// run-in-private-network: runs one command in a private network of its own,
// the one the tests use, with simulated stations on the far side.
//
//   run-in-private-network [--display] [--site AGENT] [--sim ARGUMENT]... -- COMMAND [ARGUMENTS...]
//
// --site puts the stations on a far site behind a router instead, where the
// nimbrel-agent AGENT searches them and publishes through Debian's mosquitto
// on the router; the command finds the broker's options in NIMBREL_SITE_BROKER
// (nimbrel's words: --broker URL --site NAME --user ... --cafile ...).
//
// nimbrel-sim runs in the far namespace with its --log and --state files,
// whose paths the command finds in NIMBREL_SIM_LOG and NIMBREL_SIM_STATE,
// and with each --sim ARGUMENT as one of its own (none: --stations 3).
// NIMBREL_SIM names another nimbrel-sim to run. --display starts Xvfb inside
// the private network and points DISPLAY at it. The command's exit status is
// this program's; the simulator and the display end after the command.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "broker_fixture.h"
#include "child_process.h"
#include "display.h"
#include "private_network.h"
#include "simulator.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "run-in-private-network: %s\n", why.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  bool display = false;
  std::string agent_path;
  std::vector<std::string> sim_arguments;
  int at = 1;
  for (; at < argc && std::string_view(argv[at]) != "--"; ++at) {
    const std::string_view word = argv[at];
    if (word == "--display") {
      display = true;
    } else if (word == "--site" && at + 1 < argc) {
      agent_path = argv[++at];
    } else if (word == "--sim" && at + 1 < argc) {
      sim_arguments.emplace_back(argv[++at]);
    } else {
      Fail("usage: run-in-private-network [--display] [--site AGENT] [--sim ARGUMENT]... -- COMMAND [ARGUMENTS...]");
    }
  }
  if (at + 1 >= argc) Fail("no command to run");
  if (sim_arguments.empty()) sim_arguments = {"--stations", "3"};

  const pid_t display_server = display ? nimbrel::test::StartDisplay() : -1;
  if (display && display_server < 0) Fail("Xvfb did not start (is it installed? scripts/install-deps xvfb)");
  int result = 2;
  {
    std::unique_ptr<nimbrel::test::BrokerFixture> broker;
    std::unique_ptr<nimbrel::test::Simulator> simulator;
    std::unique_ptr<nimbrel::test::ChildProcess> agent;
    try {
      ::setenv("NIMBREL_KEEP_SIM_FILES", "1", 1);  // for the user to read afterwards
      if (agent_path.empty()) {
        simulator = std::make_unique<nimbrel::test::Simulator>(sim_arguments);
      } else {
        const std::string site = nimbrel::test::AddSiteBehindRouter();
        broker = std::make_unique<nimbrel::test::BrokerFixture>();
        broker->Start();
        simulator = std::make_unique<nimbrel::test::Simulator>(sim_arguments, site);
        const std::string state = broker->Path("agent-state");
        nimbrel::test::RunOrFail({"mkdir", "-p", state});
        nimbrel::test::RunOrFail({"touch", broker->Path("empty.conf")});
        nimbrel::test::RunOrFail({"chmod", "600", broker->Path("empty.conf")});
        const std::string port = std::to_string(nimbrel::test::broker_port);
        agent = std::make_unique<nimbrel::test::ChildProcess>(
            std::vector<std::string>{agent_path, "--broker",
                                     std::string("mqtts://") + nimbrel::test::router_site_address + ":" + port,
                                     "--site", nimbrel::test::test_site, "--user", "agent-north", "--password-file",
                                     broker->Path("agent.pass"), "--cafile", broker->Path("ca.pem"), "--interval", "30",
                                     "--state-directory", state, "--config", broker->Path("empty.conf")},
            nimbrel::test::ChildOptions{.network_namespace = site, .capture_err = false});
        const std::string options = std::string("--broker mqtts://") + nimbrel::test::broker_address + ":" + port +
                                    " --site " + nimbrel::test::test_site + " --user tech --password-file " +
                                    broker->Path("tech.pass") + " --cafile " + broker->Path("ca.pem");
        ::setenv("NIMBREL_SITE_BROKER", options.c_str(), 1);
      }
    } catch (const std::exception& failure) {
      Fail(failure.what());
    }
    ::setenv("NIMBREL_SIM_LOG", simulator->log_path().c_str(), 1);
    ::setenv("NIMBREL_SIM_STATE", simulator->state_path().c_str(), 1);
    result = nimbrel::test::RunProgram(std::vector<std::string>(argv + at + 1, argv + argc));
  }
  if (display_server > 0) nimbrel::test::StopDisplay(display_server);
  return result;
}
