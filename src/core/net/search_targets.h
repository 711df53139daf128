// Where a search goes when it is not broadcast on the PC's own segments: one
// address, a range in CIDR form, or a subnet's broadcast address, as
// `nimbrel discover --target` takes them. A search sent this way reaches a
// station beyond a router, and finds it only when it answers the sender.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text/address_text.h"

namespace nimbrel {

// The most addresses one search is sent to, all targets together.
inline constexpr std::size_t most_search_targets = 4096;
// The time between two sends to targets, so that a range does not flood a
// router or the stations' segment with ARP (4096 addresses: about 1 s).
inline constexpr std::chrono::microseconds target_send_pace{250};

// "192.168.5.7" is that address alone (a subnet's broadcast address such as
// 192.168.5.255 too: the router of that subnet passes it on, where it is
// allowed to); "192.168.5.0/24" every address of the range but its first and
// last, which name the subnet and its broadcast (a /31 and a /32 keep both).
// On failure, a sentence that says why.
std::variant<std::vector<IPv4Bytes>, std::string> ParseSearchTarget(std::string_view text);

// Every target given, in order, each address once; a sentence that says why
// when one cannot be read or together they exceed most_search_targets.
std::variant<std::vector<IPv4Bytes>, std::string> ParseSearchTargets(const std::vector<std::string>& texts);

}  // namespace nimbrel
