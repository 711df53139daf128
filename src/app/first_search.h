// The main window's first discovery, started before Qt and the windows, so
// that starting them takes place while the search waits for answers.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/stations/device_discovery.h"
#include "core/net/exchange.h"
#include "listed_stations.h"

namespace nimbrel::app {

// The settings of every discovery the main window runs: rounds, and a
// deadline from now for answers that keep coming.
ExchangeSettings StationSearchSettings(std::size_t receive_buffer);

// Told of each answer once discovery has stored it.
using AnswerHandler = std::function<void(const StoredAnnouncement& stored, const BroadcastInterface* heard_on)>;

// One discovery into `stations`, as every discovery of the main window runs.
CollectOutcome SearchStations(ListedStations& stations, std::size_t receive_buffer, const AnswerHandler& on_answer,
                              const FailureHandler& on_failure);

// One answer as discovery stored it, and the adapter it came in on.
struct ListedAnswer {
  StoredAnnouncement stored;
  std::optional<BroadcastInterface> heard_on;
};

// A discovery that has ended and is not yet shown.
struct FinishedSearch {
  std::unique_ptr<ListedStations> stations;
  std::vector<ListedAnswer> answers;  // one per list row, in arrival order
  CollectOutcome outcome;
  std::optional<std::runtime_error> failure;  // when one ended it
};

class FirstSearch {
 public:
  // Starts the search on a thread of its own, which touches no window (or,
  // where no thread can be started, leaves it to Take).
  explicit FirstSearch(std::size_t receive_buffer = receive_buffer_bytes);
  // Waits for the search to end. A failure that escaped it is thrown here.
  FinishedSearch Take();

 private:
  std::future<FinishedSearch> finished_;  // waited for on destruction too
};

}  // namespace nimbrel::app
