// What both platforms share of reading the PC's IPv4 interfaces
// (broadcast_interfaces.h).
#include "core/net/broadcast_interfaces.h"

#include "core/text/address_text.h"

namespace nimbrel {

std::vector<BroadcastInterface> ReadBroadcastInterfaces() {
  std::vector<BroadcastInterface> found = ReadIPv4Interfaces();
  // Keeps only the interfaces flagged can_broadcast, in the order ReadIPv4Interfaces gave them.
  std::erase_if(found, [](const BroadcastInterface& adapter) { return !adapter.can_broadcast; });
  return found;
}

std::string DescribeInterface(const BroadcastInterface& adapter) {
  // An all-zero address with prefix 0 marks an interface whose address is unknown, such as one the
  // exchange builds from a bare index. Only its name is shown then.
  if (adapter.address == std::array<std::uint8_t, 4>{} && adapter.prefix_length == 0) return adapter.name;
  return adapter.name + " (" + IPv4Text(adapter.address) + "/" + std::to_string(adapter.prefix_length) + ")";
}

}  // namespace nimbrel
