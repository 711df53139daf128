// Wall time of `nimbrel apply` re-addressing 100 simulated stations from one
// plan (one search, 100 configuration requests, one verifying search), and of
// applying the same plan again (one search, nothing sent). The floor is what
// the searches wait at least: two round pauses of 100 ms and the answer wait
// of 250 ms that ends each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/net/exchange.h"
#include "private_network.h"
#include "simulator.h"
#include "statistics.h"

namespace {

using nimbrel::bench::Median;
using clock_type = std::chrono::steady_clock;

constexpr int stations = 100;

std::string Plan() {
  std::string plan = "mac,ip\n";
  for (int k = 1; k <= stations; ++k) {
    char row[64];
    std::snprintf(row, sizeof row, "02.4E.42.00.%02X.%02X,10.0.1.%d\n", k >> 8, k & 0xFF, k);
    plan += row;
  }
  return plan;
}

std::size_t Count(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

// One run of nimbrel apply; its wall time in ms, after checking how every row ended.
double Apply(const std::string& plan, const std::string& result) {
  const auto start = clock_type::now();
  const nimbrel::test::Outcome outcome =
      nimbrel::test::ChildProcess({NIMBREL_CLI_PATH, "apply", plan, "--json"}).Finish();
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  if (outcome.status != 0 || Count(outcome.out, "\"result\": \"" + result + "\"") != stations) {
    std::fprintf(stderr, "nimbrel apply ended %d, not %d rows \"%s\":\n%s%s\n", outcome.status, stations,
                 result.c_str(), outcome.out.c_str(), outcome.err.c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string plan =
      (std::filesystem::temp_directory_path() / ("nimbrel-apply-bench-" + std::to_string(::getpid()) + ".csv"))
          .string();
  std::ofstream(plan) << Plan();

  std::vector<double> first, again;
  for (int i = 0; i < repeats; ++i) {
    nimbrel::test::Simulator simulator({"--stations", std::to_string(stations)});  // fresh addresses each run
    first.push_back(Apply(plan, "changed"));
    again.push_back(Apply(plan, "already set"));
    // Three searches of three rounds each, and the requests.
    constexpr std::size_t datagrams = 3 * nimbrel::search_rounds + stations;
    const auto log = simulator.WaitForLog(datagrams);
    if (log.size() != datagrams) {
      std::fprintf(stderr, "the stations received %zu datagrams, not %zu\n", log.size(), datagrams);
      return 1;
    }
  }
  std::filesystem::remove(plan);

  std::printf("%-30s %5s | %9s %9s %9s | %9s\n", "100 stations", "runs", "median ms", "min ms", "max ms", "floor ms");
  const auto row = [&](const char* what, const std::vector<double>& times, double floor) {
    std::printf("%-30s %5d | %9.1f %9.1f %9.1f | %9.1f\n", what, repeats, Median(times),
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()), floor);
  };
  const double search_floor = 2 * 100.0 + 250.0;
  row("apply: 100 requests, verified", first, 2 * search_floor);
  row("apply again: nothing to send", again, search_floor);
  return 0;
}
