// The stations the latest discovery heard, as the main window lists them,
// and one of them as a dialog works on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/net/broadcast_interfaces.h"
#include "core/protocol/device.h"
#include "core/stations/device_discovery.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"

namespace nimbrel::app {

struct FarSite;

// One station: its record as listed, its announcement as it came, and the
// adapter the announcement came in on, none when the system did not say; a
// far site's station names its site, through whose agent it is reached.
struct Station {
  TDevice record;
  Announcement announced;
  std::optional<BroadcastInterface> heard_on;
  std::shared_ptr<const FarSite> far_site = nullptr;
};

// Discovery is the only writer: list row r shows devices[r + 1]. Entries
// above device_count keep what an earlier discovery stored, unread.
struct ListedStations {
  DeviceTable devices;
  std::int32_t device_count = 0;
  // The site the stations were listed from; none: this PC's segment.
  std::shared_ptr<const FarSite> far_site;

  // Stores what discovery learnt beside devices[device] besides its record.
  void Heard(int device, const Announcement& announced, const BroadcastInterface* heard_on);
  // Entry `device`, from 1 to device_count.
  Station At(int device) const;
  // The first listed station with this MAC; none when none is listed.
  std::optional<Station> WithMac(const MacBytes& mac) const;
  // The announcements of the listed stations, in list order.
  std::vector<Announcement> Announcements() const;

 private:
  struct Arrival {
    Announcement announced;
    std::optional<BroadcastInterface> heard_on;
  };
  std::vector<Arrival> arrivals_;  // [k - 1] for devices[k]
};

// Discovery's storing of one answer: the record in `stations.devices`
// through `discovery`, which writes there, and what came with it.
StoredAnnouncement StoreAnswer(DeviceDiscovery& discovery, ListedStations& stations,
                               std::span<const std::uint8_t> datagram, const BroadcastInterface* heard_on);

// An exchange with one station, through the adapter it was heard on
// (ExchangeWithStation).
ExchangeSettings ExchangeWith(const Station& station);

}  // namespace nimbrel::app
