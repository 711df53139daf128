// Searches and configuration on links that lose datagrams, as a busy Wi-Fi
// does, against nimbrel-sim --loss:
//
//  1. 100 stations, each missing a request and losing an answer with
//     probability 0.1: stations listed by searches of three rounds and of
//     one (mean, minimum, searches that listed all), time per search.
//  2. A clean link: a search of three rounds against one of a single round,
//     with 1 and with 100 stations. Target: at most about 250 ms more.
//  3. 4096 stations answering each round in one burst: stations listed and
//     answers the system dropped. Target: none lost where net.core.rmem_max
//     grants the 4 MB buffer.
//  4. nimbrel config at 0.1 loss each way, one station of 100 re-addressed
//     again and again: successes, failures, failures reported for a station
//     that did change (must be 0), successes for one that did not (must be 0).
//
//   field_bench [searches [configurations]]   (default 50 and 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/net/exchange.h"
#include "counted_search.h"
#include "private_network.h"
#include "simulator.h"
#include "statistics.h"

namespace {

using clock_type = std::chrono::steady_clock;

nimbrel::bench::CountedSearch SearchOnce(int rounds) {
  nimbrel::ExchangeSettings settings;
  settings.rounds = rounds;
  return nimbrel::bench::CountStations(settings);
}

void Lossy(int searches) {
  constexpr std::size_t stations = 100;
  std::printf("\n1. 100 stations, loss 0.1 each way, %d searches each\n", searches);
  std::printf("%-10s %10s %8s %10s %12s %12s\n", "rounds", "mean", "min", "complete", "median ms", "max ms");
  for (const int rounds : {nimbrel::search_rounds, 1}) {
    nimbrel::test::Simulator sim({"--stations", "100", "--loss", "0.1", "--seed", std::to_string(rounds)});
    std::vector<double> listed, ms;
    int complete = 0;
    double first20 = 0;
    for (int i = 0; i < searches; ++i) {
      const nimbrel::bench::CountedSearch search = SearchOnce(rounds);
      listed.push_back(static_cast<double>(search.stations));
      ms.push_back(search.wall_ms);
      complete += search.stations == stations ? 1 : 0;
      if (i < 20) first20 += static_cast<double>(search.stations) / 20;
    }
    double mean = 0;
    for (const double value : listed) mean += value / static_cast<double>(listed.size());
    std::printf("%-10d %10.2f %8.0f %7d/%-3d %12.1f %12.1f   (first 20: mean %.2f)\n", rounds, mean,
                *std::min_element(listed.begin(), listed.end()), complete, searches, nimbrel::bench::Median(ms),
                *std::max_element(ms.begin(), ms.end()), first20);
  }
}

void Clean(int repeats) {
  std::printf("\n2. A clean link: three rounds against one, %d searches each\n", repeats);
  std::printf("%-10s %14s %14s %10s\n", "stations", "1 round ms", "3 rounds ms", "more ms");
  for (const int stations : {1, 100}) {
    nimbrel::test::Simulator sim({"--stations", std::to_string(stations)});
    std::vector<double> one, three;
    for (int i = 0; i < repeats; ++i) {
      one.push_back(SearchOnce(1).wall_ms);
      three.push_back(SearchOnce(nimbrel::search_rounds).wall_ms);
    }
    const double a = nimbrel::bench::Median(one), b = nimbrel::bench::Median(three);
    std::printf("%-10d %14.1f %14.1f %10.1f\n", stations, a, b, b - a);
  }
}

void Burst(int repeats) {
  std::string rmem_max;
  std::ifstream("/proc/sys/net/core/rmem_max") >> rmem_max;
  std::printf("\n3. 4096 stations in one burst per round (net.core.rmem_max %s; asked for %zu bytes)\n",
              rmem_max.c_str(), nimbrel::receive_buffer_bytes);
  std::printf("%-10s %8s %8s %12s\n", "rounds", "listed", "lost", "ms");
  nimbrel::test::Simulator sim({"--stations", "4096"});
  for (int i = 0; i < repeats; ++i) {
    const nimbrel::bench::CountedSearch search = SearchOnce(nimbrel::search_rounds);
    std::printf("%-10d %8zu %8llu %12.1f\n", nimbrel::search_rounds, search.stations,
                static_cast<unsigned long long>(search.lost), search.wall_ms);
  }
}

std::string StationIp(const std::string& state, const std::string& mac) {
  const auto at = state.find("\"mac\":\"" + mac + "\",\"ip\":\"");
  if (at == std::string::npos) return {};
  const auto from = at + mac.size() + 15;
  return state.substr(from, state.find('"', from) - from);
}

void Configure(int runs) {
  std::printf("\n4. nimbrel config, 100 stations, loss 0.1 each way, %d runs\n", runs);
  nimbrel::test::Simulator sim({"--stations", "100", "--loss", "0.1", "--seed", "11"});
  const std::string mac = "02.4E.42.00.00.32";
  int successes = 0, failures = 0, changed_but_failed = 0, unchanged_but_succeeded = 0, noted = 0;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const std::string ip = "10.0.1." + std::to_string(1 + i % 200);  // a new address each run
    const auto start = clock_type::now();
    const auto outcome = nimbrel::test::ChildProcess({NIMBREL_CLI_PATH, "config", mac, "--ip", ip}).Finish();
    ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    const bool changed = StationIp(sim.State(), mac) == ip;
    if (outcome.status == 0) {
      ++successes;
      unchanged_but_succeeded += changed ? 0 : 1;
      noted += outcome.err.find("acknowledgement was lost") != std::string::npos ? 1 : 0;
    } else {
      ++failures;
      changed_but_failed += changed ? 1 : 0;
      std::fprintf(stderr, "run %d: %s", i + 1, outcome.err.c_str());
    }
  }
  std::printf("%10s %10s %22s %24s %20s %12s\n", "successes", "failures", "changed, said failed",
              "unchanged, said changed", "ack lost (noted)", "median ms");
  std::printf("%7d/%-3d %10d %22d %24d %20d %12.1f\n", successes, runs, failures, changed_but_failed,
              unchanged_but_succeeded, noted, nimbrel::bench::Median(ms));
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  const int searches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int configurations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  Lossy(searches);
  Clean(std::max(5, searches / 5));
  Burst(3);
  Configure(configurations);
  return 0;
}
