/*
 * Reads the IPv4 adapter list through GetAdaptersAddresses, skipping anycast, multicast and
 * DNS-server entries, and grows the buffer to the size the call asks for. It keeps each adapter
 * that is up, is not software loopback, has a unicast address and a nonzero index, in list order.
 */
#include <winsock2.h>
#include <iphlpapi.h>

#include <vector>

#include "core/broadcast_interfaces.h"
#include "core/errors.h"
#include "core/text_bytes.h"

namespace nimbrel {

std::vector<BroadcastInterface> ReadBroadcastInterfaces() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // On ERROR_BUFFER_OVERFLOW the call writes the needed size into size, so the next try resizes to
  // it; after three overflowing tries the throw below reports the overflow.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // ERROR_NO_DATA means no adapter matched, which gives an empty list rather than a failure.
  if (result == ERROR_NO_DATA) return {};
  if (result != NO_ERROR) throw NetworkError({ErrorNumbering::win32, static_cast<int>(result)}, "The interface list could not be read.");

  std::vector<BroadcastInterface> found;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (!adapter->FirstUnicastAddress || adapter->IfIndex == 0) continue;
    found.push_back({Utf8FromWide(adapter->FriendlyName), static_cast<unsigned>(adapter->IfIndex)});
  }
  return found;
}

}  // namespace nimbrel
