// Discovery of many stations that answer one search in one burst, as a
// switch delivers them: 1000 and 4096 on one LAN, then 16 segments of 100
// stations, each behind an adapter of its own. Stations found, answers the
// system dropped (its own count), and the time against the protocol's floor:
// the arrival of the last answer plus one answer wait.
//
//   burst_bench [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/net/exchange.h"
#include "counted_search.h"
#include "private_network.h"
#include "simulator.h"

namespace {

struct Run {
  std::size_t found = 0;
  std::uint64_t lost = 0;
  double wall_ms = 0;
  double floor_ms = 0;
};

// 0: the program's own buffer.
Run DiscoverOnce(std::size_t receive_buffer = 0) {
  nimbrel::ExchangeSettings settings;
  if (receive_buffer) settings.receive_buffer = receive_buffer;
  const nimbrel::bench::CountedSearch search = nimbrel::bench::CountStations(settings);
  return {.found = search.stations,
          .lost = search.lost,
          .wall_ms = search.wall_ms,
          .floor_ms = search.last_answer_ms + std::chrono::duration<double, std::milli>(nimbrel::answer_wait).count()};
}

void Report(const char* what, int expected, int repeats, std::size_t receive_buffer = 0) {
  for (int i = 0; i < repeats; ++i) {
    const Run run = DiscoverOnce(receive_buffer);
    std::printf("%-22s %6d %6zu %6llu %10.1f %10.1f %10.2f\n", what, expected, run.found,
                static_cast<unsigned long long>(run.lost), run.wall_ms, run.floor_ms, run.wall_ms - run.floor_ms);
    std::fflush(stdout);
  }
}

std::string Hex2(int value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  std::string rmem_max;
  std::ifstream("/proc/sys/net/core/rmem_max") >> rmem_max;
  std::printf("net.core.rmem_max %s; receive buffer asked for %zu bytes\n", rmem_max.c_str(),
              nimbrel::receive_buffer_bytes);
  std::printf("%-22s %6s %6s %6s %10s %10s %10s\n", "case", "sent", "found", "lost", "wall ms", "floor ms", "over ms");
  for (const int stations : {1000, 4096}) {
    nimbrel::test::Simulator sim({"--stations", std::to_string(stations)});
    Report(("one LAN, " + std::to_string(stations)).c_str(), stations, repeats);
    // Linux doubles what a socket asks for: this is the buffer every socket
    // gets by default (net.core.rmem_default 212992), the program's before.
    Report(("  default buffer, " + std::to_string(stations)).c_str(), stations, repeats, 212992 / 2);
  }

  constexpr int segments = 16;
  constexpr int per_segment = 100;
  std::vector<std::unique_ptr<nimbrel::test::Simulator>> sims;
  for (int n = 1; n <= segments; ++n) {
    const std::string far = nimbrel::test::AddSegment(n);
    std::vector<std::string> words;
    for (int k = 1; k <= per_segment; ++k) {
      char id[8];
      std::snprintf(id, sizeof id, "%02d%02d", n, k % 100);
      const std::string subnet = "192.168." + std::to_string(100 + n) + ".";
      words.push_back("--station");
      words.push_back(std::string(id) + "," + subnet + std::to_string(100 + k) + "," + subnet + "1,255.255.255.0," +
                      subnet + "1,02.4E.53.00." + Hex2(n) + "." + Hex2(k));
    }
    sims.push_back(std::make_unique<nimbrel::test::Simulator>(words, far));
  }
  Report("16 segments x 100", segments * per_segment, repeats);
  return 0;
}
