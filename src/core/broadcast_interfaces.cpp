/*
 * Turns an interface into a one-line label: its name, then its address and prefix in slash form.
 */
#include "core/broadcast_interfaces.h"

#include "core/address_text.h"

namespace nimbrel {

std::string DescribeInterface(const BroadcastInterface& adapter) {
  return adapter.name + " (" + IPv4Text(adapter.address) + "/" + std::to_string(adapter.prefix_length) + ")";
}

}  // namespace nimbrel
