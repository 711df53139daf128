// The PC's own network adapters, as the IP configuration dialog and the
// command-line tool list them. One file per platform implements it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nimbrel {

// One more IPv4 address of an adapter, with its mask.
struct HostAddress {
  std::string ip;
  std::string netmask;

  friend bool operator==(const HostAddress&, const HostAddress&) = default;
};

// "0.0.0.0" where the adapter has no IPv4 address or no gateway.
struct HostAdapter {
  std::string description;  // UTF-8 (Linux: the interface name as it is)
  std::string ip;           // the adapter's first IPv4 address
  std::string netmask;      // the mask of that address
  std::string gateway;      // the adapter's first gateway
  // Its further IPv4 addresses, in the system's order: they are the PC's own
  // as much as the first.
  std::vector<HostAddress> further_addresses = {};

  friend bool operator==(const HostAdapter&, const HostAdapter&) = default;
};

inline constexpr std::size_t max_host_adapters = 100;

// Reads the list anew: the adapters in the system's order, at most
// max_host_adapters of them; empty when the PC has none. Throws NetworkError
// when the list cannot be read.
std::vector<HostAdapter> ReadHostAdapters();

}  // namespace nimbrel
