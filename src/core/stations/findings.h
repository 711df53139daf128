// What is wrong with the stations a search found, seen from this PC: the
// faults a user otherwise has to work out from a ping that gets no reply.
// The windows and nimbrel show the same sentences, made here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/protocol/address_validation.h"
#include "core/net/host_adapters.h"
#include "core/protocol/messages.h"

namespace nimbrel {

// An IPv4 subnet: its network address and the length of its mask.
struct Subnet {
  IPv4Bytes network{};
  int prefix = 0;

  bool Contains(const IPv4Bytes& address) const;
  IPv4Bytes Broadcast() const;
  std::string Text() const;  // "192.168.1.0/24"
};

// The subnet of an address under a mask; none when the mask is not
// contiguous.
std::optional<Subnet> SubnetOf(const IPv4Bytes& address, const IPv4Bytes& netmask);

// Sentences for the user (UTF-8), one list per announcement in the order
// given, empty where nothing is wrong. A station's address lies in no subnet
// of the PC's adapters, or is announced by another station too, or is one of
// the PC's own, or is its subnet's network or broadcast address (or the mask
// is not contiguous); its gateway lies outside its subnet; another
// announcement carries its MAC with other contents.
std::vector<std::vector<std::string>> FindingsAbout(std::span<const Announcement> stations,
                                                    std::span<const HostAdapter> adapters);

// What keeps a well-formed address from being sent to a station: it is one
// of this PC's own, or the network or broadcast address of its subnet under
// `netmask`. Subnets of /31 and /32 have neither.
std::optional<SettingsProblem> CheckAddressOnNetwork(const IPv4Bytes& ip, const std::optional<IPv4Bytes>& netmask,
                                                     std::span<const HostAdapter> adapters);

// A warning (UTF-8) when the gateway lies outside the subnet the address and
// mask make: the station would send nothing beyond its subnet. None for the
// gateway 0.0.0.0, which stands for no gateway.
std::optional<std::string> GatewayWarning(const IPv4Settings& settings);

// "Weak link: answered 1 of 3 searches." for a station that answered fewer
// of a search's rounds than were sent; none when it answered all.
std::optional<std::string> WeakLinkFinding(int answered, int rounds);

}  // namespace nimbrel
