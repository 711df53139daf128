// What the store's tests share: stations and searches made up in memory,
// and a fresh folder for each test's files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/stations/station_search.h"
#include "store/store.h"

namespace nimbrel::store::testing {

inline Announcement MadeStation(std::uint8_t number, IPv4Bytes ip, const char* id = "WS01") {
  Announcement station;
  std::copy(id, id + 4, station.id.begin());
  station.ip = ip;
  station.netmask = {255, 255, 255, 0};
  station.gateway = {ip[0], ip[1], ip[2], 1};
  station.dns = {ip[0], ip[1], ip[2], 1};
  station.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, number};
  return station;
}

// A search of three rounds in which each station answered every round, heard on `adapter`.
inline StationSearch MadeSearch(const std::vector<Announcement>& stations,
                                const std::string& adapter = "eth1 (10.0.0.1/24)") {
  StationSearch search;
  search.stations = stations;
  search.heard_on.assign(stations.size(), adapter);
  search.heard_via.assign(stations.size(), 2);
  search.rounds_answered.assign(stations.size(), 3);
  search.rounds = 3;
  return search;
}

// A folder of its own under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("nimbrel-store-" + name + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace nimbrel::store::testing
