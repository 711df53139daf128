// nimbrel-agent: the stations of this computer's segment, reached from
// anywhere through an MQTT broker.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/options.h"

namespace {

// Set only from the signal handler and read by the agent loop on each pass.
std::atomic<bool> stop_requested{false};

void RequestStop(int) { stop_requested = true; }

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program's name, is skipped when present.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = nimbrel::agent::ParseAgentOptions(arguments);
  if (const auto* text = std::get_if<nimbrel::agent::ShowText>(&parsed)) {
    std::cout << text->text;
    return 0;
  }
  if (const auto* problem = std::get_if<nimbrel::agent::OptionsProblem>(&parsed)) {
    std::cerr << "nimbrel-agent: " << problem->message << "\nRun 'nimbrel-agent --help' for more information.\n";
    // Exit status 2 marks a usage problem, as against 0 for help or version.
    return 2;
  }
  // The handler only sets the flag, so the loop can publish the offline status before it exits;
  // SIGPIPE is ignored so writing to a closed socket returns an error instead of ending the
  // process.
  struct sigaction action{};
  action.sa_handler = RequestStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return nimbrel::agent::RunAgent(std::get<nimbrel::agent::AgentOptions>(parsed), stop_requested);
}
