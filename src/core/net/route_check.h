// Whether the PC's routing table leads to an address at all: a far site's
// station, reached through its agent, may lie on a network the PC has no
// way to. What differs between systems lives in platform/linux and
// platform/windows.
#pragma once

#include "core/text/address_text.h"

namespace nimbrel {

// A UDP socket connected to the address, which sends nothing: false when
// the system says the network or host is unreachable, true otherwise (also
// when it cannot tell).
bool HasRouteTo(const IPv4Bytes& address);

}  // namespace nimbrel
