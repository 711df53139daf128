// The store's speed and size: remembering a search of 4096 stations (new,
// known and unchanged, and with 1 % changed), opening the store, 100 000
// searches of 100 stations with 1 % of them changing each time (the file's
// size after), and reading one station's history. Opens no socket, so it
// needs no private network.
//
//     store_bench [FOLDER] [SEARCHES]   (default: the temporary folder, 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "statistics.h"
#include "store/store.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's processor time in ms: on a loaded machine the wall time
// counts the waits for a core, this does not.
double CpuMilliseconds() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

Announcement StationNumber(std::uint32_t number) {
  Announcement station;
  station.id = {'W', 'S', static_cast<std::uint8_t>('0' + number % 10), '1'};
  station.mac = {0x02, 0x4E, 0x42, static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 8),
                 static_cast<std::uint8_t>(number)};
  station.ip = {10, static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 8),
                static_cast<std::uint8_t>(number)};
  station.netmask = {255, 0, 0, 0};
  station.gateway = {10, 0, 0, 1};
  station.dns = {10, 0, 0, 1};
  return station;
}

// Every station is heard on the same interface text, with heard_via 2, answering all 3 rounds;
// each per-station list has one entry per station.
StationSearch SearchOf(const std::vector<Announcement>& stations) {
  StationSearch search;
  search.stations = stations;
  search.heard_on.assign(stations.size(), "eth1 (10.0.0.1/8)");
  search.heard_via.assign(stations.size(), 2);
  search.rounds_answered.assign(stations.size(), 3);
  search.rounds = 3;
  return search;
}

// Returns the size in bytes, or 0 when the file is absent, without throwing.
std::uintmax_t SizeOf(const std::filesystem::path& file) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(file, missing);
  return missing ? 0 : size;
}

// times is taken by value because Median sorts it; the target is only printed, never checked.
void Report(const char* what, std::vector<double> times, double target, const std::vector<double>& cpu = {}) {
  std::printf("%-50s median %7.2f ms  max %7.2f ms", what, Median(times), *std::max_element(times.begin(), times.end()));
  if (!cpu.empty()) std::printf("  cpu median %7.2f ms", Median(cpu));
  std::printf("  (target <= %.0f ms)\n", target);
}

// Fifteen repeats, each on a new file: create and open the store, record 4096 new stations, record
// them again unchanged, record them with about 1 % moved, then close and reopen.
void WideSearch(const std::filesystem::path& folder) {
  constexpr int repeats = 15;
  std::vector<Announcement> stations;
  for (std::uint32_t n = 0; n < 4096; ++n) stations.push_back(StationNumber(n));
  std::vector<double> fresh, known, changed, opened, reopened;
  std::vector<double> fresh_cpu, known_cpu, changed_cpu;
  // A fixed seed, so each run of the benchmark moves the same stations.
  std::mt19937 random(4096);
  for (int r = 0; r < repeats; ++r) {
    const auto file = folder / ("wide-" + std::to_string(r) + ".sqlite3");
    std::filesystem::remove(file);
    auto start = Clock::now();
    // Held in an optional, so the store can be closed and opened again in place, each step timed.
    std::optional<store::Store> store(std::in_place, file);
    opened.push_back(MillisecondsSince(start));
    start = Clock::now();
    double cpu = CpuMilliseconds();
    store->RecordSearch(SearchOf(stations), {}, store::Clock::now());
    fresh.push_back(MillisecondsSince(start));
    fresh_cpu.push_back(CpuMilliseconds() - cpu);
    start = Clock::now();
    cpu = CpuMilliseconds();
    store->RecordSearch(SearchOf(stations), {}, store::Clock::now());
    known.push_back(MillisecondsSince(start));
    known_cpu.push_back(CpuMilliseconds() - cpu);
    auto moved = stations;
    // 41 is about 1 % of 4096. Each flip toggles the top bit of the last IP byte, and an index
    // drawn twice flips back, so at most 41 stations differ.
    for (int c = 0; c < 41; ++c) moved[random() % moved.size()].ip[3] ^= 0x80;
    start = Clock::now();
    cpu = CpuMilliseconds();
    store->RecordSearch(SearchOf(moved), {}, store::Clock::now());
    changed.push_back(MillisecondsSince(start));
    changed_cpu.push_back(CpuMilliseconds() - cpu);
    // Closed first, so the reopen below times opening a file that holds 4096 stations.
    store.reset();
    start = Clock::now();
    store.emplace(file);
    reopened.push_back(MillisecondsSince(start));
    store.reset();
    std::filesystem::remove(file);
  }
  Report("open the store, creating it", opened, 20);
  Report("open the store of 4096 stations", reopened, 20);
  Report("remember 4096 stations, all new", fresh, 20, fresh_cpu);
  Report("remember 4096 stations, known and unchanged", known, 20, known_cpu);
  Report("remember 4096 stations, 1 % re-addressed", changed, 20, changed_cpu);
}

void LongLife(const std::filesystem::path& folder, int searches) {
  const auto file = folder / "long-life.sqlite3";
  // Removes the database along with its -wal and -shm files, so the run starts empty.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  std::vector<Announcement> stations;
  for (std::uint32_t n = 0; n < 100; ++n) stations.push_back(StationNumber(n));
  std::mt19937 random(100000);
  std::vector<double> times;
  // The total also covers opening and closing the store.
  const auto start = Clock::now();
  {
    store::Store store(file);
    // Recorded time moves 5 minutes per search: 100 000 searches span about 347 days.
    auto at = store::Clock::now();
    for (int s = 0; s < searches; ++s) {
      Announcement& moved = stations[random() % stations.size()];  // 1 of 100 re-addressed within 10.0.0.0/16
      moved.ip = {10, 0, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
      at += std::chrono::minutes(5);
      const auto one = Clock::now();
      // Each timing includes building the search with SearchOf.
      store.RecordSearch(SearchOf(stations), {}, at);
      times.push_back(MillisecondsSince(one));
    }
  }
  const double total = MillisecondsSince(start);
  std::printf("%d searches of 100 stations, 1 %% changing: %.1f s, median %.3f ms a search\n", searches,
              total / 1000, Median(times));
  // Measured after the store closed at the end of the block; a missing WAL counts as 0.
  std::printf("  file %.2f MB (with its WAL: %.2f MB)   (target <= 10 MB)\n", SizeOf(file) / 1e6,
              (SizeOf(file) + SizeOf(file.string() + "-wal")) / 1e6);

  store::Store store(file);
  std::vector<double> reads;
  std::size_t events = 0;
  // 101 reads over stations 0 to 99, station 0 twice; events keeps the count of the last read.
  for (int r = 0; r < 101; ++r) {
    const auto one = Clock::now();
    events = store.History(stations[static_cast<std::size_t>(r % 100)].mac).size();
    reads.push_back(MillisecondsSince(one));
  }
  char what[96];
  std::snprintf(what, sizeof what, "read one station's history (%zu events)", events);
  Report(what, reads, 5);
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  // FOLDER defaults to nimbrel-store-bench in the temporary folder, and SEARCHES to 100 000.
  const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "nimbrel-store-bench";
  const int searches = argc > 2 ? std::atoi(argv[2]) : 100000;
  std::filesystem::create_directories(folder);
  try {
    nimbrel::bench::WideSearch(folder);
    nimbrel::bench::LongLife(folder, searches);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "store_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
