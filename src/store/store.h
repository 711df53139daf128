// The memory of the site: one SQLite file per user that keeps, for each MAC
// ever heard, when it was first and last heard, what it last announced and
// through which adapter, a label and a note typed by the user, and the
// events of its life (new, settings changed, gone, back, address shared or
// reused, configuration requests sent). Changes are kept, not sightings.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/messages.h"
#include "core/stations/station_search.h"

namespace nimbrel::store {

using Clock = std::chrono::system_clock;

// The store cannot be used: the whole sentence for the user, naming the file.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class EventKind : int {
  appeared = 1,  // the first time the MAC was heard
  changed = 2,   // its settings changed; `here` when this PC's request did it
  gone = 3,      // not heard in two searches in a row through its adapter
  back = 4,      // heard again after it was gone
  shared = 5,    // its new address is announced by `other` too
  reused = 6,    // its new address was `other`'s before
  request = 7,   // this PC sent it a configuration request; `here` when acknowledged
};

struct StationEvent {
  std::int64_t sequence = 0;  // grows with each event, across the whole store
  Clock::time_point at;
  MacBytes mac{};
  EventKind kind = EventKind::appeared;
  std::optional<Announcement> before;  // changed: what it announced before
  std::optional<Announcement> after;   // appeared, changed, back: what it announces; request: what was asked
  std::optional<MacBytes> other;       // shared, reused
  bool here = false;

  friend bool operator==(const StationEvent&, const StationEvent&) = default;
};

struct StoredStation {
  MacBytes mac{};
  std::optional<Clock::time_point> first_seen;  // none for a MAC only labelled
  std::optional<Clock::time_point> last_seen;
  std::optional<Announcement> announced;  // the settings last announced
  std::string adapter;                    // "eth1 (192.168.2.10/24)", as last heard
  std::string label;
  std::string note;
  std::optional<Clock::time_point> gone_since;  // none while it is here
};

// The adapters a search went through, by name ("eth1"); empty: every
// adapter that can broadcast. A station last heard on an adapter the search
// did not go through is not missed by it.
struct SearchScope {
  std::vector<std::string> adapters;
  // False when it is not known which adapters the search went through: no
  // station is missed by it.
  bool known = true;
};

class Store {
 public:
  // Opens the file, creating it and its folder when missing, and brings an
  // older schema up to date. Throws StoreError when the file is not a store
  // of this program, is damaged, comes from a newer version, or cannot be
  // created or written; the file is then left as it is.
  explicit Store(const std::filesystem::path& file);
  ~Store();
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;

  const std::filesystem::path& File() const;

  // Remembers one finished search in one transaction, and returns the events
  // it gave rise to, in order. Throws StoreError.
  std::vector<StationEvent> RecordSearch(const StationSearch& search, const SearchScope& scope, Clock::time_point at);

  // Remembers one configuration request sent, and whether it was acknowledged.
  void RecordConfiguration(const MacBytes& mac, const IPv4Settings& settings, bool acknowledged, Clock::time_point at);

  // An empty text clears it. A MAC never heard is remembered with its label.
  void SetLabel(const MacBytes& mac, std::string_view label);
  void SetNote(const MacBytes& mac, std::string_view note);
  // The label of each station, "" where it has none.
  std::vector<std::string> LabelsOf(const std::vector<Announcement>& stations);

  // Newest first: one station's events, or every station's.
  std::vector<StationEvent> History(const std::optional<MacBytes>& mac = std::nullopt);
  std::vector<StoredStation> Stations();
  std::optional<StoredStation> StationOf(const MacBytes& mac);
  // How many searches have been remembered.
  std::int64_t SearchCount();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The schema version this program writes.
inline constexpr int store_schema_version = 2;

}  // namespace nimbrel::store
