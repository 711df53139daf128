// Reading the targets of a search sent beyond the PC's own segments
// (search_targets.h).
#include "core/net/search_targets.h"

#include <charconv>
#include <cstdint>
#include <set>

namespace nimbrel {

std::variant<std::vector<IPv4Bytes>, std::string> ParseSearchTarget(std::string_view text) {
  // Every message names the target as typed, in single quotes.
  const std::string quoted = "'" + std::string(text) + "'";
  const std::size_t slash = text.find('/');
  // Without a slash, find gives npos and substr(0, npos) is the whole text, so a plain address and
  // the part before '/' are read alike.
  const auto address = ParseDottedDecimal(text.substr(0, slash));
  if (!address) return quoted + " is not an IPv4 address such as 192.168.5.7, nor a range such as 192.168.5.0/24";
  if (slash == std::string_view::npos) return std::vector<IPv4Bytes>{*address};

  const std::string_view length_text = text.substr(slash + 1);
  int length = -1;
  // from_chars stops at the first character that is not a digit, so the end check rejects "24x". A
  // leading '+' fails outright, and "-1" is read but then rejected as below 0.
  const auto [end, error] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
  if (length_text.empty() || error != std::errc{} || end != length_text.data() + length_text.size() || length < 0 ||
      length > 32)
    return quoted + ": the prefix length after '/' must be a number from 0 to 32";
  // 2 to the power of the host bits: /24 gives 256, /0 gives 2^32, which is why the size is
  // 64-bit.
  const std::uint64_t size = std::uint64_t{1} << (32 - length);
  // A /20 is exactly 4096 addresses and passes; a /19 (8192) is refused.
  if (size > most_search_targets)
    return quoted + " holds " + std::to_string(size) + " addresses; a search goes to at most " +
           std::to_string(most_search_targets) + " (a /20)";

  const std::uint32_t mask = length == 0 ? 0 : ~std::uint32_t{0} << (32 - length);
  const std::uint32_t first = IPv4Bits(*address) & mask;
  const std::uint32_t last = first + static_cast<std::uint32_t>(size - 1);
  // The subnet's own address and its broadcast are no station's, where a
  // range has hosts between them.
  const bool hosts_only = size > 2;
  std::vector<IPv4Bytes> addresses;
  // The counter is 64-bit so that bits <= last ends even when last is 255.255.255.255. For a /24
  // this yields .1 to .254, 254 addresses; a /31 yields both of its 2 and a /32 its 1.
  for (std::uint64_t bits = first + (hosts_only ? 1 : 0); bits <= last - (hosts_only ? 1 : 0); ++bits)
    addresses.push_back(IPv4FromBits(static_cast<std::uint32_t>(bits)));
  return addresses;
}

// The first target that cannot be read ends the whole reading with its sentence.
std::variant<std::vector<IPv4Bytes>, std::string> ParseSearchTargets(const std::vector<std::string>& texts) {
  std::vector<IPv4Bytes> all;
  std::set<IPv4Bytes> seen;
  for (const std::string& text : texts) {
    auto parsed = ParseSearchTarget(text);
    if (const auto* why = std::get_if<std::string>(&parsed)) return *why;
    for (const IPv4Bytes& address : std::get<std::vector<IPv4Bytes>>(parsed)) {
      // A repeat is skipped before the limit check, so overlapping ranges count each address only
      // once toward most_search_targets.
      if (!seen.insert(address).second) continue;
      if (all.size() == most_search_targets)
        return "the targets hold more than " + std::to_string(most_search_targets) +
               " addresses; a search goes to at most that many";
      all.push_back(address);
    }
  }
  return all;
}

}  // namespace nimbrel
