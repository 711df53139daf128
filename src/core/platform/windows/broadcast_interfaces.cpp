// The PC's IPv4 interfaces on Windows, read with GetAdaptersAddresses.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "core/net/broadcast_interfaces.h"
#include "core/net/errors.h"
#include "core/text/text_bytes.h"

namespace nimbrel {

// Asks only for IPv4 (AF_INET) adapters, without their anycast, multicast and DNS server lists. It
// returns one entry per adapter that is up and has a nonzero index and an IPv4 unicast address.
// ERROR_NO_DATA gives an empty list, and any other failure throws NetworkError.
std::vector<BroadcastInterface> ReadIPv4Interfaces() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The first try uses 16 KiB. On ERROR_BUFFER_OVERFLOW the call writes the size it needs into
  // size, so the next pass resizes to that. If the third try still overflows, the result falls
  // through to the throw below.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result =
        ::GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result == ERROR_NO_DATA) return {};
  if (result != NO_ERROR) {
    const ErrorCode error{ErrorNumbering::win32, static_cast<int>(result)};
    throw NetworkError(error, "The interface list could not be read: " + ErrorDescription(error));
  }

  std::vector<BroadcastInterface> found;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    // Adapters that are not up are skipped, and so are adapters whose index is 0.
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfIndex == 0) continue;
    // Only the adapter's first IPv4 unicast address is kept; later ones on the same adapter are
    // dropped. An adapter with none is skipped.
    const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
    while (unicast && unicast->Address.lpSockaddr->sa_family != AF_INET) unicast = unicast->Next;
    if (!unicast) continue;
    BroadcastInterface found_one{Utf8FromWide(adapter->FriendlyName), static_cast<unsigned>(adapter->IfIndex)};
    const auto* address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
    std::memcpy(found_one.address.data(), &address->sin_addr, 4);
    found_one.prefix_length = unicast->OnLinkPrefixLength;
    // Loopback, tunnels, point-to-point links and the virtual adapters of
    // layer-3 VPNs (WireGuard's, for one) cannot carry a limited broadcast
    // to a station, or must not.
    found_one.can_broadcast = adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK && adapter->IfType != IF_TYPE_TUNNEL &&
                              adapter->IfType != IF_TYPE_PPP && adapter->IfType != IF_TYPE_PROP_VIRTUAL;
    found.push_back(found_one);
  }
  return found;
}

}  // namespace nimbrel
