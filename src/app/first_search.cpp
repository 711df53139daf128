// The main window's first discovery, started before Qt (first_search.h).
#include "first_search.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "core/protocol/device.h"
#include "core/protocol/messages.h"
#include "core/stations/station_search.h"

namespace nimbrel::app {

ExchangeSettings StationSearchSettings(std::size_t receive_buffer) {
  ExchangeSettings settings;
  settings.rounds = search_rounds;
  // The deadline is counted from this call, so the settings should be made just before the search
  // starts.
  settings.deadline = std::chrono::steady_clock::now() + default_search_deadline;
  settings.receive_buffer = receive_buffer;
  return settings;
}

void SearchFeed::Run(std::size_t receive_buffer, const std::stop_token& stop) {
  ExchangeSettings settings = StationSearchSettings(receive_buffer);
  settings.stop = stop;
  int handed = 0;
  try {
    CollectOutcome outcome = CollectStations(
        settings, [&](const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface* heard_on) {
          // Copies the first length bytes, because the collection buffer is reused for the next
          // answer.
          Add({{buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)},
               heard_on != nullptr ? std::optional(*heard_on) : std::nullopt});
          // After DeviceTable::capacity answers have been handed on, the collection is told to
          // stop, so no further answer is added.
          return ++handed == DeviceTable::capacity ? Collect::stop : Collect::more;
        });
    End({std::move(outcome), std::nullopt});
  } catch (const std::exception& failure) {
    // Thrown once the endpoint has closed: a box about it leaves the port free.
    SearchEnd failed;
    failed.outcome.end = CollectEnd::failed;
    failed.failure.emplace(failure.what());
    End(std::move(failed));
  }
}

void SearchFeed::Add(HeardAnswer answer) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    arrived_.push_back(std::move(answer));
    // Only the first arrival since the last Take calls wake_, so a burst of answers costs one
    // wake. The call comes after the lock is released, so a wake that calls Take at once does not
    // block on the mutex.
    wake = !std::exchange(woken_, true);
  }
  if (wake && wake_) wake_();
}

void SearchFeed::End(SearchEnd end) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    end_ = std::move(end);
    wake = !std::exchange(woken_, true);
  }
  // Releases TakeAll, which waits for end_ to be set.
  ended_.notify_all();
  if (wake && wake_) wake_();
}

SearchFeed::Taken SearchFeed::Take() {
  const std::lock_guard lock(mutex_);
  woken_ = false;
  // end_ is copied and never cleared, so once the search has ended every Take reports that end,
  // while each answer is handed on once only.
  return {std::exchange(arrived_, {}), end_};
}

SearchFeed::Taken SearchFeed::TakeAll() {
  {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return end_.has_value(); });
  }
  return Take();
}

FirstSearch::FirstSearch(std::size_t receive_buffer)
    : feed_(std::make_shared<SearchFeed>()), runner_(std::make_unique<ExchangeRunner>()) {
  // The exchange holds its own shared_ptr to the feed, so the feed outlives this FirstSearch for
  // as long as the runner keeps the exchange.
  runner_->Run([feed = feed_, receive_buffer](const std::stop_token& stop) { feed->Run(receive_buffer, stop); });
}

}  // namespace nimbrel::app
