// The store as a program uses it: opened when first needed, so that opening
// costs nothing at start-up, and any failure told once, in one sentence,
// after which the program goes on without memory. Nothing here throws a
// StoreError.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace nimbrel::store {

class Memory {
 public:
  using Tell = std::function<void(const std::string& sentence)>;

  // No file: no memory, as --no-store asks.
  Memory(std::optional<std::filesystem::path> file, Tell tell);

  // The store, opened now when it is not yet; null when there is none or it failed.
  Store* Get();

  // Each of these does nothing (and returns nothing) without a store.
  std::vector<StationEvent> RecordSearch(const StationSearch& search, const SearchScope& scope,
                                         Clock::time_point at = Clock::now());
  void RecordConfiguration(const MacBytes& mac, const IPv4Settings& settings, bool acknowledged,
                           Clock::time_point at = Clock::now());
  // One label for each station, "" where none is kept.
  std::vector<std::string> LabelsOf(const std::vector<Announcement>& stations);

  // Whether a failure has been told, so that nothing is remembered any more.
  bool Failed() const { return failed_; }

  // Runs `work` on the store; a StoreError is told once and the store dropped.
  // Returns whether the work ran to its end.
  bool Use(const std::function<void(Store&)>& work);

 private:
  void Fail(const StoreError& failure);

  std::optional<std::filesystem::path> file_;
  Tell tell_;
  std::optional<Store> store_;
  bool failed_ = false;
};

}  // namespace nimbrel::store
