// Many exchanges in a row: discoveries of 100 simulated stations, then
// configuration exchanges with one of them. Open file descriptors, resident
// memory and heap in use must stay flat after warm-up.
//
//   soak_bench [DISCOVERIES [CONFIGURATIONS]]     (default 1000 each)
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/protocol/device.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"
#include "private_network.h"
#include "process_usage.h"
#include "simulator.h"

namespace {

using nimbrel::bench::OpenDescriptors;
using nimbrel::bench::ResidentKiB;

// Prints one table row: the count, then open descriptors, resident KiB and malloc's bytes in use
// (mallinfo2's uordblks). Output is flushed so each row shows at once when it is piped.
void Report(const char* what, int done, int count) {
  std::printf("%-15s %6d %6d %5d %9ld %14zu\n", what, done, count, OpenDescriptors(), ResidentKiB(),
              mallinfo2().uordblks);
  std::fflush(stdout);
}

// Rows fall at 1, 10, 100, every multiple of 250 and the last; for 1000 that is 1, 10, 100, 250,
// 500, 750 and 1000.
bool Checkpoint(int done, int total) {
  return done == 1 || done == 10 || done == 100 || done % 250 == 0 || done == total;
}

// Discovery's own work per answer: decode, format, store (up to 100).
int Discover(nimbrel::DeviceTable& devices) {
  int count = 0;
  nimbrel::BroadcastAndCollect(
      nimbrel::BuildSearchRequest(), [&](const nimbrel::CollectionBuffer& buffer, std::size_t length) {
        const auto announcement = nimbrel::DecodeAnnouncement(std::span(buffer.data(), length));
        // count is raised before indexing, so answers fill entries from devices[1] upward.
        nimbrel::StoreAnnouncement(devices[++count], announcement, nimbrel::FormatAnnouncement(announcement));
        // Collection stops once capacity answers are stored.
        return count == nimbrel::DeviceTable::capacity ? nimbrel::Collect::stop : nimbrel::Collect::more;
      });
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  // At least one of each, even when the argument is 0 or a non-number.
  const int discoveries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int configurations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  nimbrel::test::Simulator stations({"--stations", "100"});
  // One table serves every discovery and each discovery overwrites the same entries, so any growth
  // shows in the rows.
  const auto devices = std::make_unique<nimbrel::DeviceTable>();

  std::printf("%-15s %6s %6s %5s %9s %14s\n", "exchange", "done", "count", "fds", "RSS KiB", "heap in use B");
  int short_discoveries = 0;
  for (int done = 1; done <= discoveries; ++done) {
    const int found = Discover(*devices);
    if (found != 100) ++short_discoveries;
    if (Checkpoint(done, discoveries)) Report("discovery", done, found);
  }

  // Station 1 (MAC 02.4E.42.00.00.01) takes a new address each time.
  const nimbrel::MacBytes station_1{0x02, 0x4E, 0x42, 0x00, 0x00, 0x01};
  int unacknowledged = 0;
  for (int done = 1; done <= configurations; ++done) {
    // The third address grows with done: done 300 gives 10.1.1.44.
    const auto request = nimbrel::BuildConfigurationRequest(
        {10, 0, 0, 1}, {255, 0, 0, 0}, {10, 1, static_cast<std::uint8_t>(done >> 8), static_cast<std::uint8_t>(done)},
        station_1, {10, 0, 0, 1});
    // Counted as acknowledged only when the answer is a SETR reply.
    const bool acknowledged = nimbrel::IsConfigurationReply(nimbrel::BroadcastAndReceiveText(request));
    if (!acknowledged) ++unacknowledged;
    if (Checkpoint(done, configurations)) Report("configuration", done, acknowledged ? 1 : 0);
  }
  std::printf("discoveries short of 100: %d, configurations without SETR: %d\n", short_discoveries, unacknowledged);
  // Fails if any discovery heard fewer than 100 stations or any configuration got no SETR.
  return short_discoveries == 0 && unacknowledged == 0 ? 0 : 1;
}
