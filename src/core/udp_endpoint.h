// One IPv4 UDP endpoint over the platform's socket layer. Every failure is a
// NetworkError (core/errors.h) whose text is what the user is shown.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/errors.h"

namespace nimbrel {

class UdpEndpoint {
 public:
  UdpEndpoint();  // creates the socket
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  // Binds to the any-address without asking for address reuse, so the bind
  // fails while any other endpoint holds the port.
  void BindAny(std::uint16_t port);
  void EnableBroadcast();
  // One datagram of exactly data.size() bytes; address is in dotted form.
  void SendTo(std::span<const std::uint8_t> data, const char* address, std::uint16_t port);
  // The same, out through one interface (its system index) whatever the
  // routes say: IP_PKTINFO on this one datagram.
  void SendToVia(std::span<const std::uint8_t> data, const char* address, std::uint16_t port,
                 unsigned interface_index);
  // Waits at most `wait` from now for one datagram and reads it into
  // buffer. Returns its length, 0 when the wait passed or the datagram was
  // empty. A datagram longer than the buffer is lost and throws Winsock's 10040.
  std::size_t Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);
  void Close();
  bool IsOpen() const;

 private:
  std::intptr_t handle_;
};

}  // namespace nimbrel
