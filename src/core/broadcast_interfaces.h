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

  friend bool operator==(const BroadcastInterface&, const BroadcastInterface&) = default;
};

// Every interface that is up, has an IPv4 address and can broadcast, once
// each, in the system's order. Loopback, tunnels and point-to-point links are
// left out: a VPN must not carry a search into another network. Throws
// NetworkError when the list cannot be read.
std::vector<BroadcastInterface> ReadBroadcastInterfaces();

// "eth1 (192.168.2.10/24)".
std::string DescribeInterface(const BroadcastInterface& adapter);

}  // namespace nimbrel
