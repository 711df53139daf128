// Tests of how a search fills the device table and stops when it is full.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/stations/device_discovery.h"

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Station n's announcement: id "ST" and n in two bytes, address 10.0.0.n, MAC 02 00 00 00 00 n.
Bytes AnnouncementOf(std::uint8_t n) {
  return {'S',
          'T',
          static_cast<std::uint8_t>('0' + n / 10 % 10),
          static_cast<std::uint8_t>('0' + n % 10),
          10,
          0,
          0,
          1,
          255,
          0,
          0,
          0,
          10,
          0,
          0,
          n,
          0x02,
          0,
          0,
          0,
          0,
          n,
          10,
          0,
          0,
          1};
}

struct DiscoveryFixture : ::testing::Test {
  DeviceTable table;
  std::int32_t count = 7;  // what an earlier search left
};

TEST_F(DiscoveryFixture, StoresEachAnnouncementInTheNextEntry) {
  DeviceDiscovery discovery(table, count);
  for (std::uint8_t n = 1; n <= 3; ++n) {
    const StoredAnnouncement stored = discovery.Store(AnnouncementOf(n));
    EXPECT_EQ(stored.index, n);
    EXPECT_EQ(stored.next, Collect::more);
    EXPECT_EQ(count, n);
  }
  discovery.Finish();
  EXPECT_EQ(count, 3);
  EXPECT_EQ(table[2].ip.Read(), u"10.0.0.2");
  EXPECT_EQ(table[3].mac_text.Read(), u"02.00.00.00.00.03");
  EXPECT_EQ(table[1].id.Read(), u"ST01");
}

TEST_F(DiscoveryFixture, AnEmptySearchLeavesNoDevicesAndAFailedOneKeepsThem) {
  [[maybe_unused]] DeviceDiscovery failed(table, count);  // failed before any answer: Finish is not called
  EXPECT_EQ(count, 7);
  DeviceDiscovery unanswered(table, count);
  unanswered.Finish();
  EXPECT_EQ(count, 0);
}

TEST_F(DiscoveryFixture, StopsWhenTheTableIsFull) {
  DeviceDiscovery discovery(table, count);
  StoredAnnouncement stored;
  for (int n = 1; n <= DeviceTable::capacity; ++n) {
    stored = discovery.Store(AnnouncementOf(static_cast<std::uint8_t>(n)));
    ASSERT_EQ(stored.next, n < DeviceTable::capacity ? Collect::more : Collect::stop) << n;
  }
  EXPECT_EQ(stored.index, DeviceTable::capacity);
  EXPECT_EQ(count, DeviceTable::capacity);
  static_assert(DeviceTable::capacity % 256 == 0);
  EXPECT_EQ(table[DeviceTable::capacity].ip.Read(), u"10.0.0.0");  // its address's last byte is n mod 256
}

}  // namespace
}  // namespace nimbrel
