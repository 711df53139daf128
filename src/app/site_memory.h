// The window's memory of the site: the user's store, opened when first
// needed and shared by the window (labels, history) and the exchange runner
// (each search and configuration request remembered as it ends), one user
// at a time. A failure is told once, in a box, and the program goes on
// without memory.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/stations/station_search.h"
#include "listed_stations.h"
#include "store/memory.h"
#include "store/store.h"

namespace nimbrel::app {

// What the memory said of the stations a search listed.
struct RememberedSearch {
  std::vector<store::StationEvent> events;
  std::map<MacBytes, std::string> labels;  // each listed MAC that has a label
};

class SiteMemory {
 public:
  // The user's file (NIMBREL_STORE or the data folder).
  SiteMemory();
  explicit SiteMemory(std::optional<std::filesystem::path> file);

  // Each of these may run on any thread. Without a store they do nothing
  // and return nothing.
  RememberedSearch RecordSearch(const StationSearch& search, const store::SearchScope& scope);
  void RecordConfiguration(const MacBytes& mac, const IPv4Settings& settings, bool acknowledged);
  // Runs `work` on the store; false when there is none or it failed.
  bool Use(const std::function<void(store::Store&)>& work);

 private:
  std::mutex mutex_;
  store::Memory memory_;
};

// The memory the windows made from now on use: the user's file unless
// tests chose another, or none.
std::shared_ptr<SiteMemory> NewSiteMemory();
void ChooseSiteMemoryFile(std::optional<std::filesystem::path> file);

// A listed search as the store remembers it: the stations in list order,
// where each was heard and how many rounds it answered.
StationSearch SearchOf(const ListedStations& listed, const CollectOutcome& outcome);

// The adapters the window's searches go through: every one that can
// broadcast; not known when that list cannot be read.
store::SearchScope WindowSearchScope();

// What a row says of its station's recent life: "New since 12 Dec 14:03",
// "Address was 10.0.0.7 until 09:12 (changed elsewhere)"; one line each,
// empty when nothing is worth a mark. Times in the PC's local time.
QStringList ChangeNotes(const std::vector<store::StationEvent>& events, const MacBytes& mac,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A time as the window shows it: "09:12" today, "12 Dec 14:03" before.
QString ShortTime(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now);

}  // namespace nimbrel::app
