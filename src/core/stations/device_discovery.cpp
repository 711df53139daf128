// How one search fills the device table (device_discovery.h).
#include "core/stations/device_discovery.h"

namespace nimbrel {

StoredAnnouncement DeviceDiscovery::Store(std::span<const std::uint8_t> datagram) {
  if (!received_) {
    received_ = true;
    count_ = 0;
  }
  StoredAnnouncement stored;
  // Entries fill from DeviceTable::first_index in arrival order; count_ is the caller's count, and
  // it is reset only when the first answer arrives.
  stored.index = DeviceTable::first_index + count_++;
  const Announcement announcement = DecodeAnnouncement(datagram);
  stored.texts = FormatAnnouncement(announcement);
  StoreAnnouncement(table_[stored.index], announcement, stored.texts);
  // Filling the table's last entry asks the collection to stop.
  if (count_ == DeviceTable::capacity) stored.next = Collect::stop;
  return stored;
}

void DeviceDiscovery::Finish() {
  // With no answer, Store never reset the count, so it is cleared here.
  if (!received_) count_ = 0;
}

}  // namespace nimbrel
