// How one search fills the device table: each announcement is stored in the
// next entry and counted, and the search stops once the table is full, so
// that no flood of answers is written past it or keeps the caller busy.
#pragma once

#include <cstdint>
#include <span>

#include "core/protocol/device.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"

namespace nimbrel {

struct StoredAnnouncement {
  int index = 0;  // the entry it went to, from DeviceTable::first_index
  AnnouncementTexts texts;
  Collect next = Collect::more;  // stop once the table is full
};

class DeviceDiscovery {
 public:
  // The count changes only once the first answer has come: a search that
  // fails before then keeps the previous one's devices.
  DeviceDiscovery(DeviceTable& table, std::int32_t& count) : table_(table), count_(count) {}

  StoredAnnouncement Store(std::span<const std::uint8_t> datagram);
  // Call when the collection ended without failing: a search that nobody
  // answered leaves no devices.
  void Finish();

 private:
  DeviceTable& table_;
  std::int32_t& count_;
  bool received_ = false;
};

}  // namespace nimbrel
