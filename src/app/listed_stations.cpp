// The stations the main window lists, and the one a dialog works on
// (listed_stations.h).
#include "listed_stations.h"

#include <cstddef>

namespace nimbrel::app {

void ListedStations::Heard(int device, const Announcement& announced, const BroadcastInterface* heard_on) {
  // Device numbers start at DeviceTable::first_index, and slot 0 belongs to the first of them.
  const auto slot = static_cast<std::size_t>(device - DeviceTable::first_index);
  // Grows to fit; any slots skipped over hold a default Arrival.
  if (arrivals_.size() <= slot) arrivals_.resize(slot + 1);
  // The adapter is copied, so the caller's pointer need not outlive this call.
  arrivals_[slot] = {announced, heard_on != nullptr ? std::optional(*heard_on) : std::nullopt};
}

Station ListedStations::At(int device) const {
  Station station{.record = devices[device], .announced = {}, .heard_on = {}, .far_site = far_site};
  const auto slot = static_cast<std::size_t>(device - DeviceTable::first_index);
  // A device with no arrival stored yet gets an empty announcement and no adapter.
  if (slot < arrivals_.size()) {
    station.announced = arrivals_[slot].announced;
    station.heard_on = arrivals_[slot].heard_on;
  }
  return station;
}

std::optional<Station> ListedStations::WithMac(const MacBytes& mac) const {
  // In list order, so the first match wins when a MAC is listed twice.
  for (int k = DeviceTable::first_index; k < DeviceTable::first_index + device_count; ++k)
    if (devices[k].mac == mac) return At(k);
  return std::nullopt;
}

std::vector<Announcement> ListedStations::Announcements() const {
  std::vector<Announcement> listed;
  // Bounded by both counts: arrivals beyond device_count are left over from an earlier discovery.
  for (std::size_t k = 0; k < static_cast<std::size_t>(device_count) && k < arrivals_.size(); ++k)
    listed.push_back(arrivals_[k].announced);
  return listed;
}

StoredAnnouncement StoreAnswer(DeviceDiscovery& discovery, ListedStations& stations,
                               std::span<const std::uint8_t> datagram, const BroadcastInterface* heard_on) {
  // Stored first, because its index tells Heard which slot to fill.
  const StoredAnnouncement stored = discovery.Store(datagram);
  stations.Heard(stored.index, DecodeAnnouncement(datagram), heard_on);
  return stored;
}

ExchangeSettings ExchangeWith(const Station& station) {
  // 0 is passed when the adapter is unknown.
  return ExchangeWithStation(station.heard_on ? station.heard_on->index : 0);
}

}  // namespace nimbrel::app
