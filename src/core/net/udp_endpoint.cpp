// What the UDP endpoint does the same way on every platform, over the
// platform's own ReceiveFrom.
#include "core/net/udp_endpoint.h"

namespace nimbrel {

std::size_t UdpEndpoint::Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait, Arrival* arrival) {
  const std::optional<ReceivedDatagram> received = ReceiveFrom(buffer, wait, arrival);
  return received ? received->length : 0;
}

}  // namespace nimbrel
