// nimbrel-sim: Nimbrel weather stations on a UDP network, for tests, demos
// and anyone developing against the protocol.
#include <cstdio>
#include <exception>
#include <string_view>
#include <variant>
#include <vector>

#include "options.h"
#include "platform.h"
#include "simulation.h"

int main(int argc, char** argv) {
  using namespace nimbrel::sim;
  // Set before anything is printed, so the help text and error messages already end their lines in
  // a line feed alone.
  UseLineFeeds();
  // argv[0], the program's name, is left out; the views point into argv, which outlives the parse.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto parsed = ParseOptions(arguments);
  if (const auto* problem = std::get_if<OptionProblem>(&parsed)) {
    std::fprintf(stderr, "nimbrel-sim: %s\nTry 'nimbrel-sim --help'.\n", problem->message.c_str());
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::fwrite(HelpText().data(), 1, HelpText().size(), stdout);
    return 0;
  }
  try {
    // Returns only once a stop is requested or the duration ends; a file or socket that cannot be
    // used throws and gives exit status 1.
    RunSimulation(options, BuildStations(options));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "nimbrel-sim: %s\n", failure.what());
    return 1;
  }
  return 0;
}
