#include "first_search.h"

#include <chrono>
#include <span>
#include <utility>

#include "core/messages.h"

namespace nimbrel::app {

namespace {

FinishedSearch Search(std::size_t receive_buffer) {
  FinishedSearch finished{.stations = std::make_unique<ListedStations>(), .answers = {}, .outcome = {}, .failure = {}};
  ListedStations& stations = *finished.stations;
  DeviceDiscovery discovery(stations.devices, stations.device_count);
  const SearchRequest request = BuildSearchRequest();
  finished.outcome = BroadcastAndCollect(
      request, StationSearchSettings(receive_buffer),
      [&finished, &discovery, &stations](const CollectionBuffer& buffer, std::size_t length,
                                         const BroadcastInterface* heard_on) {
        const StoredAnnouncement stored = StoreAnswer(discovery, stations, {buffer.data(), length}, heard_on);
        finished.answers.push_back({stored, heard_on != nullptr ? std::optional(*heard_on) : std::nullopt});
        return stored.next;
      },
      [&finished](const std::exception& failure) { finished.failure.emplace(failure.what()); });
  if (finished.outcome.end != CollectEnd::failed) discovery.Finish();
  return finished;
}

}  // namespace

ExchangeSettings StationSearchSettings(std::size_t receive_buffer) {
  ExchangeSettings settings;
  settings.rounds = search_rounds;
  settings.deadline = std::chrono::steady_clock::now() + default_search_deadline;
  settings.receive_buffer = receive_buffer;
  return settings;
}

FirstSearch::FirstSearch(std::size_t receive_buffer)
    // Where no thread can be started, the search runs when it is taken.
    : finished_(std::async(std::launch::async | std::launch::deferred, Search, receive_buffer)) {}

FinishedSearch FirstSearch::Take() { return finished_.get(); }

}  // namespace nimbrel::app
