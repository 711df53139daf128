/*
 * Opens the store lazily and keeps any StoreError from leaving. Get opens it on first need; Use
 * runs work on it and catches a StoreError, and Fail then drops the store, tells the sentence only
 * on the first failure and marks it failed, so Get never opens it again. The record and label
 * methods go through Use and return their defaults when the work does not run.
 */
#include "store/memory.h"

#include <utility>

namespace nimbrel::store {

Memory::Memory(std::optional<std::filesystem::path> file, Tell tell) : file_(std::move(file)), tell_(std::move(tell)) {}

void Memory::Fail(const StoreError& failure) {
  store_.reset();
  if (!failed_ && tell_) tell_(failure.what());
  failed_ = true;
}

Store* Memory::Get() {
  if (store_) return &*store_;
  if (failed_ || !file_) return nullptr;
  try {
    store_.emplace(*file_);
  } catch (const StoreError& failure) {
    Fail(failure);
    return nullptr;
  }
  return &*store_;
}

bool Memory::Use(const std::function<void(Store&)>& work) {
  Store* store = Get();
  if (!store) return false;
  try {
    work(*store);
    return true;
  } catch (const StoreError& failure) {
    Fail(failure);
    return false;
  }
}

std::vector<StationEvent> Memory::RecordSearch(const StationSearch& search, const SearchScope& scope,
                                               Clock::time_point at) {
  std::vector<StationEvent> events;
  Use([&](Store& store) { events = store.RecordSearch(search, scope, at); });
  return events;
}

void Memory::RecordConfiguration(const MacBytes& mac, const IPv4Settings& settings, bool acknowledged,
                                 Clock::time_point at) {
  Use([&](Store& store) { store.RecordConfiguration(mac, settings, acknowledged, at); });
}

std::vector<std::string> Memory::LabelsOf(const std::vector<Announcement>& stations) {
  // Pre-filled with empty labels, which stay when the store is missing or fails.
  std::vector<std::string> labels(stations.size());
  Use([&](Store& store) { labels = store.LabelsOf(stations); });
  return labels;
}

}  // namespace nimbrel::store
