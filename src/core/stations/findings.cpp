// What is wrong with the stations a search found, and its sentences
// (findings.h).
#include "core/stations/findings.h"

#include <algorithm>
#include <map>

#include "core/text/address_text.h"
#include "core/text/text_bytes.h"

namespace nimbrel {

namespace {

// A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined; prefix 24
// gives 0xFFFFFF00.
std::uint32_t MaskBits(int prefix) { return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix); }

struct PcAddress {
  std::string adapter;  // quoted, for a sentence
  IPv4Bytes ip{};
  std::optional<Subnet> subnet;
};

// Every IPv4 address of every adapter, with its subnet where the mask makes
// one.
std::vector<PcAddress> PcAddresses(std::span<const HostAdapter> adapters) {
  std::vector<PcAddress> addresses;
  for (const HostAdapter& adapter : adapters) {
    const std::string quoted = QuotedText(Utf16FromUtf8(adapter.description));
    const auto add = [&](const std::string& ip_text, const std::string& netmask_text) {
      const auto ip = ParseDottedDecimal(std::string_view(ip_text));
      if (!ip || *ip == IPv4Bytes{0, 0, 0, 0}) return;
      const auto mask = ParseDottedDecimal(std::string_view(netmask_text));
      addresses.push_back({quoted, *ip, mask ? SubnetOf(*ip, *mask) : std::nullopt});
    };
    add(adapter.ip, adapter.netmask);
    // The adapter's main address and each further one are listed alike.
    for (const HostAddress& further : adapter.further_addresses) add(further.ip, further.netmask);
  }
  return addresses;
}

const PcAddress* PcAddressEqualTo(const IPv4Bytes& ip, const std::vector<PcAddress>& addresses) {
  const auto found = std::find_if(addresses.begin(), addresses.end(), [&](const PcAddress& pc) { return pc.ip == ip; });
  return found == addresses.end() ? nullptr : &*found;
}

// Network and broadcast address exist only in subnets of four addresses or more.
bool HasNetworkAndBroadcast(const Subnet& subnet) { return subnet.prefix <= 30; }

}  // namespace

bool Subnet::Contains(const IPv4Bytes& address) const {
  return (IPv4Bits(address) & MaskBits(prefix)) == IPv4Bits(network);
}

IPv4Bytes Subnet::Broadcast() const { return IPv4FromBits(IPv4Bits(network) | ~MaskBits(prefix)); }

std::string Subnet::Text() const { return IPv4Text(network) + "/" + std::to_string(prefix); }

std::optional<Subnet> SubnetOf(const IPv4Bytes& address, const IPv4Bytes& netmask) {
  if (!IsContiguousMask(netmask)) return std::nullopt;
  const int prefix = PrefixLength(netmask);
  return Subnet{IPv4FromBits(IPv4Bits(address) & MaskBits(prefix)), prefix};
}

std::vector<std::vector<std::string>> FindingsAbout(std::span<const Announcement> stations,
                                                    std::span<const HostAdapter> adapters) {
  const std::vector<PcAddress> pc = PcAddresses(adapters);
  // When no adapter has a subnet, the out-of-subnet finding is skipped, since nothing could
  // contain the station.
  const bool pc_has_subnets =
      std::any_of(pc.begin(), pc.end(), [](const PcAddress& a) { return a.subnet.has_value(); });
  // The multimaps keep every station under its address and under its MAC, so equal_range finds all
  // that share one.
  std::multimap<IPv4Bytes, std::size_t> by_ip;
  std::multimap<MacBytes, std::size_t> by_mac;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    by_ip.emplace(stations[i].ip, i);
    by_mac.emplace(stations[i].mac, i);
  }

  std::vector<std::vector<std::string>> findings(stations.size());
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const Announcement& station = stations[i];
    std::vector<std::string>& said = findings[i];
    const std::string ip = IPv4Text(station.ip);

    const PcAddress* own = PcAddressEqualTo(station.ip, pc);
    // An address equal to one of the PC's own is told instead of the out-of-subnet finding, not
    // besides it.
    if (own) {
      said.push_back("The address " + ip + " is this PC's own (adapter " + own->adapter +
                     "): the two disturb each other. Re-address the station.");
    } else if (pc_has_subnets && std::none_of(pc.begin(), pc.end(), [&](const PcAddress& a) {
                 return a.subnet && a.subnet->Contains(station.ip);
               })) {
      said.push_back("The address " + ip +
                     " lies in no subnet of this PC's adapters: ping and the web page reach it only through a "
                     "router, if at all. Re-address it first.");
    }

    std::vector<std::string> others;
    const auto [first, last] = by_ip.equal_range(station.ip);
    for (auto other = first; other != last; ++other) {
      const std::string mac = MacText(stations[other->second].mac);
      // Lists each other MAC once; announcements with the station's own MAC are left to the MAC
      // check below.
      if (stations[other->second].mac != station.mac && std::find(others.begin(), others.end(), mac) == others.end())
        others.push_back(mac);
    }
    if (!others.empty()) {
      std::string names;
      for (const std::string& mac : others) names += (names.empty() ? "" : ", ") + mac;
      // One other MAC reads "The station … announces"; more read "The stations …, … announce".
      said.push_back(
          (others.size() == 1 ? "The station " + names + " announces" : "The stations " + names + " announce") +
          " the same address " + ip + ".");
    }

    const std::optional<Subnet> subnet = SubnetOf(station.ip, station.netmask);
    // A non-contiguous mask gives no subnet, so the network, broadcast and gateway checks are all
    // skipped for it.
    if (!subnet) {
      said.push_back("The mask " + IPv4Text(station.netmask) +
                     " is not a network mask: its one bits do not run unbroken from the left.");
    } else {
      // Only prefixes up to 30 are checked: /31 and /32 subnets have no network or broadcast
      // address.
      if (HasNetworkAndBroadcast(*subnet) && station.ip == subnet->network)
        said.push_back("The address " + ip + " is the network address of its subnet " + subnet->Text() +
                       "; no device can use it.");
      if (HasNetworkAndBroadcast(*subnet) && station.ip == subnet->Broadcast())
        said.push_back("The address " + ip + " is the broadcast address of its subnet " + subnet->Text() +
                       "; no device can use it.");
      if (station.gateway != IPv4Bytes{0, 0, 0, 0} && !subnet->Contains(station.gateway))
        said.push_back("The gateway " + IPv4Text(station.gateway) + " lies outside the station's subnet " +
                       subnet->Text() + ": the station cannot reach it.");
    }

    const auto [same_mac, end_mac] = by_mac.equal_range(station.mac);
    // The station itself is in the range but compares equal to itself, so only an announcement
    // that differs somewhere is found; the first such one is reported.
    const auto differing =
        std::find_if(same_mac, end_mac, [&](const auto& other) { return !(stations[other.second] == station); });
    if (differing != end_mac) {
      const Announcement& other = stations[differing->second];
      // When SettingsOf finds the two alike, the sentence names the ID as the difference.
      said.push_back(SettingsOf(other) == SettingsOf(station)
                         ? "Another announcement with this MAC carries another ID: two devices may share the MAC."
                         : "Another announcement with this MAC says " + DescribeSettings(SettingsOf(other)) +
                               ": two devices may share the MAC.");
    }
  }
  return findings;
}

std::optional<SettingsProblem> CheckAddressOnNetwork(const IPv4Bytes& ip, const std::optional<IPv4Bytes>& netmask,
                                                     std::span<const HostAdapter> adapters) {
  const std::vector<PcAddress> pc = PcAddresses(adapters);
  // Checks in order: the PC's own address first, then the network address, then the broadcast
  // address; the first fault found is returned.
  if (const PcAddress* own = PcAddressEqualTo(ip, pc))
    return SettingsProblem{SettingsField::ip, SettingsFault::address_of_this_pc, FormatIPv4(ip), own->adapter};
  const std::optional<Subnet> subnet = netmask ? SubnetOf(ip, *netmask) : std::nullopt;
  // No mask, a non-contiguous mask, or a /31 or /32 subnet leaves nothing more to check.
  if (!subnet || !HasNetworkAndBroadcast(*subnet)) return std::nullopt;
  if (ip == subnet->network)
    return SettingsProblem{SettingsField::ip, SettingsFault::network_address, FormatIPv4(ip), subnet->Text()};
  if (ip == subnet->Broadcast())
    return SettingsProblem{SettingsField::ip, SettingsFault::broadcast_address, FormatIPv4(ip), subnet->Text()};
  return std::nullopt;
}

std::optional<std::string> GatewayWarning(const IPv4Settings& settings) {
  if (settings.gateway == IPv4Bytes{0, 0, 0, 0}) return std::nullopt;
  const std::optional<Subnet> subnet = SubnetOf(settings.ip, settings.netmask);
  // A non-contiguous mask makes no subnet, and so gives no warning.
  if (!subnet || subnet->Contains(settings.gateway)) return std::nullopt;
  return "the gateway " + IPv4Text(settings.gateway) + " lies outside the subnet " + subnet->Text() +
         " of the address " + IPv4Text(settings.ip) + ": the station will reach nothing beyond its subnet.";
}

std::optional<std::string> WeakLinkFinding(int answered, int rounds) {
  // No finding for a station that answered none of the rounds, or all of them or more; answered 2
  // with rounds 3 gives "answered 2 of 3 searches."
  if (answered <= 0 || answered >= rounds) return std::nullopt;
  return "Weak link: answered " + std::to_string(answered) + " of " + std::to_string(rounds) + " searches.";
}

}  // namespace nimbrel
