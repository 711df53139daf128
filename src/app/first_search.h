// The main window's searches as they run on the exchange runner: the answers
// handed to the window while they arrive, and the first search, begun
// before Qt and the windows, so that starting them takes place while it
// waits for answers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <vector>

#include "core/net/exchange.h"
#include "exchange_runner.h"

namespace nimbrel::app {

// The settings of every discovery the main window runs: rounds, and a
// deadline from now for answers that keep coming.
ExchangeSettings StationSearchSettings(std::size_t receive_buffer);

struct FarStation;

// One answer as it came, and the adapter it came in on; or, from a far
// site, the station as its agent reported it, with its announcement's bytes.
struct HeardAnswer {
  std::vector<std::uint8_t> datagram;
  std::optional<BroadcastInterface> heard_on;
  std::shared_ptr<const FarStation> far_station = nullptr;
};

// How a search ended: the collection's outcome, or the failure that ended
// it once its endpoint had closed.
struct SearchEnd {
  CollectOutcome outcome;
  std::optional<std::runtime_error> failure;
};

// One search of the main window, shared by the runner's thread, which adds
// the answers as they come, and the window, which takes them in batches.
class SearchFeed {
 public:
  // Called on the runner's thread when answers or the end wait to be taken
  // and nothing waited before: the window asks for a Take.
  using Wake = std::function<void()>;
  explicit SearchFeed(Wake wake = {}) : wake_(std::move(wake)) {}

  // The whole search, on the runner's thread. It stops handing answers on
  // once the device table would be full.
  void Run(std::size_t receive_buffer, const std::stop_token& stop);

  struct Taken {
    std::vector<HeardAnswer> answers;  // those since the last Take, in arrival order
    std::optional<SearchEnd> end;      // once the search has ended
  };
  Taken Take();
  // Waits until the search has ended, then Take.
  Taken TakeAll();

  // What a search run elsewhere (a far site's) hands on, as Run does.
  void Add(HeardAnswer answer);
  void End(SearchEnd end);

 private:
  Wake wake_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<HeardAnswer> arrived_;
  std::optional<SearchEnd> end_;
  bool woken_ = false;  // a Take is asked for and has not come
};

// The program's first search, on the runner that goes on to carry every
// later exchange of the program.
class FirstSearch {
 public:
  // Starts the search on the runner's thread, which touches no window.
  explicit FirstSearch(std::size_t receive_buffer = receive_buffer_bytes);

  SearchFeed& Feed() { return *feed_; }
  // The runner, for the main window to keep; once only.
  std::unique_ptr<ExchangeRunner> TakeRunner() { return std::move(runner_); }

 private:
  std::shared_ptr<SearchFeed> feed_;
  std::unique_ptr<ExchangeRunner> runner_;
};

}  // namespace nimbrel::app
