// The PC's IPv4 interfaces that a request can be sent through one by one.
// One file per platform reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

struct BroadcastInterface {
  std::string name;                       // as the system names it (Windows: the friendly name), UTF-8
  unsigned index = 0;                     // the system's interface index
  std::array<std::uint8_t, 4> address{};  // its first IPv4 address
  int prefix_length = 0;                  // of that address
  // Up and able to broadcast, and no loopback, tunnel or point-to-point
  // link: a request goes through it unless the user names others.
  bool can_broadcast = true;

  friend bool operator==(const BroadcastInterface&, const BroadcastInterface&) = default;
};

// Every interface that is up and has an IPv4 address, once each, in the
// system's order, loopback, tunnels and point-to-point links included (the
// user may name one). Throws NetworkError when the list cannot be read.
std::vector<BroadcastInterface> ReadIPv4Interfaces();

// Those of ReadIPv4Interfaces that can broadcast. Loopback, tunnels and
// point-to-point links are left out: a VPN must not carry a search into
// another network.
std::vector<BroadcastInterface> ReadBroadcastInterfaces();

// "eth1 (192.168.2.10/24)"; the name alone where no address is known.
std::string DescribeInterface(const BroadcastInterface& adapter);

}  // namespace nimbrel
