// The main window's first discovery, started before Qt (first_search.h).
#include "first_search.h"

#include <chrono>
#include <span>
#include <utility>

#include "core/protocol/messages.h"

namespace nimbrel::app {

namespace {

FinishedSearch Search(std::size_t receive_buffer) {
  FinishedSearch finished{.stations = std::make_unique<ListedStations>(), .answers = {}, .outcome = {}, .failure = {}};
  finished.outcome = SearchStations(
      *finished.stations, receive_buffer,
      [&finished](const StoredAnnouncement& stored, const BroadcastInterface* heard_on) {
        finished.answers.push_back({stored, heard_on != nullptr ? std::optional(*heard_on) : std::nullopt});
      },
      [&finished](const std::exception& failure) { finished.failure.emplace(failure.what()); });
  return finished;
}

}  // namespace

CollectOutcome SearchStations(ListedStations& stations, std::size_t receive_buffer, const AnswerHandler& on_answer,
                              const FailureHandler& on_failure) {
  DeviceDiscovery discovery(stations.devices, stations.device_count);
  const SearchRequest request = BuildSearchRequest();
  const CollectOutcome outcome = BroadcastAndCollect(
      request, StationSearchSettings(receive_buffer),
      [&](const CollectionBuffer& buffer, std::size_t length, const BroadcastInterface* heard_on) {
        const StoredAnnouncement stored = StoreAnswer(discovery, stations, {buffer.data(), length}, heard_on);
        on_answer(stored, heard_on);
        return stored.next;
      },
      on_failure);
  if (outcome.end != CollectEnd::failed) discovery.Finish();
  return outcome;
}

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
