// The PC's IPv4 interfaces on Linux, read with getifaddrs.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/text/address_text.h"
#include "core/net/broadcast_interfaces.h"
#include "core/net/errors.h"

namespace nimbrel {

std::vector<BroadcastInterface> ReadIPv4Interfaces() {
  ifaddrs* first = nullptr;
  if (::getifaddrs(&first) != 0) {
    const ErrorCode error{ErrorNumbering::posix, errno};
    throw NetworkError(error, "The interface list could not be read: " + ErrorDescription(error));
  }
  // The list is freed on every way out below, return or exception.
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(first, &::freeifaddrs);

  std::vector<BroadcastInterface> found;
  for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    // Entries without an IPv4 address, and interfaces that are down, are skipped.
    if (!(flags & IFF_UP)) continue;
    const unsigned index = ::if_nametoindex(entry->ifa_name);
    if (index == 0) continue;  // gone since the list was read
    // An interface with several addresses is listed once per address.
    if (std::any_of(found.begin(), found.end(), [&](const auto& known) { return known.index == index; })) continue;
    BroadcastInterface adapter{entry->ifa_name, index};
    // Loopback and point-to-point links never count as able to broadcast, whatever their broadcast
    // flag says.
    adapter.can_broadcast = (flags & IFF_BROADCAST) && !(flags & (IFF_LOOPBACK | IFF_POINTOPOINT));
    const auto& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    std::memcpy(adapter.address.data(), &address, 4);
    // Without a netmask the prefix length keeps its default.
    if (entry->ifa_netmask) {
      std::array<std::uint8_t, 4> mask{};
      std::memcpy(mask.data(), &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr, 4);
      adapter.prefix_length = PrefixLength(mask);
    }
    found.push_back(adapter);
  }
  return found;
}

}  // namespace nimbrel
