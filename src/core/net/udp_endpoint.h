// One IPv4 UDP endpoint over the platform's socket layer. Every failure is a
// NetworkError (core/net/errors.h) whose text is what the user is shown.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/net/errors.h"

namespace nimbrel {

// Where a datagram came from: its sender's address in dotted form and port.
struct Peer {
  std::string address;
  std::uint16_t port = 0;
};

struct ReceivedDatagram {
  std::size_t length = 0;  // 0 for an empty datagram
  Peer from;
};

class UdpEndpoint {
 public:
  UdpEndpoint();  // creates the socket
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  // Binds to the any-address without asking for address reuse, so the bind
  // fails while any other endpoint holds the port, unless ShareAddress came
  // first.
  void BindAny(std::uint16_t port);
  // Before BindAny: the port may be shared with other endpoints that ask the
  // same (SO_REUSEADDR), as a simulator beside the program does.
  void ShareAddress();
  void EnableBroadcast();
  // Asks for a receive buffer of this many bytes (the system may grant
  // less) and for each datagram's arrival interface and the system's count
  // of datagrams dropped for want of room. Call before BindAny, so that the
  // first answers carry them too. A system that refuses either still works.
  void PrepareForAnswers(std::size_t receive_buffer_bytes);
  // One datagram of exactly data.size() bytes; address is in dotted form.
  void SendTo(std::span<const std::uint8_t> data, const char* address, std::uint16_t port);
  // The same, out through one interface (its system index, and its own
  // address, which Windows wants too) whatever the routes say.
  void SendToVia(std::span<const std::uint8_t> data, const char* address, std::uint16_t port, unsigned interface_index,
                 const std::array<std::uint8_t, 4>& interface_address = {});
  // What the system said of a datagram received.
  struct Arrival {
    unsigned interface_index = 0;  // 0: not told
    // Datagrams the system dropped on this endpoint since it was created,
    // when the system counts them (Linux).
    std::uint32_t dropped_so_far = 0;
  };
  // Waits at most `wait` from now for one datagram and reads it into
  // buffer. Returns its length, 0 when the wait passed or the datagram was
  // empty. A datagram longer than the buffer is lost and throws Winsock's 10040.
  std::size_t Receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait, Arrival* arrival = nullptr);
  // The same, telling an empty datagram from none and who sent it; nothing
  // when the wait passed.
  std::optional<ReceivedDatagram> ReceiveFrom(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait,
                                              Arrival* arrival = nullptr);
  // Datagrams the system dropped on this endpoint so far for want of room,
  // those after the last one read included; 0 where it does not count them.
  std::uint32_t DroppedSoFar() const;
  void Close();

 private:
  std::intptr_t handle_;
  bool shared_ = false;
  // Windows: this socket's own WSARecvMsg, which each socket hands out.
  void (*receive_message_)() = nullptr;
};

}  // namespace nimbrel
