// Tests of reading a search's targets: an address, a range, a subnet's
// broadcast address, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/net/search_targets.h"

namespace nimbrel {
namespace {

// Lists each address as text. A refusal, the string alternative, gives an empty list, so a refused
// case shows up as a mismatch with its expected addresses.
std::vector<std::string> Texts(const std::variant<std::vector<IPv4Bytes>, std::string>& parsed) {
  std::vector<std::string> texts;
  if (const auto* addresses = std::get_if<std::vector<IPv4Bytes>>(&parsed))
    for (const IPv4Bytes& address : *addresses) texts.push_back(IPv4Text(address));
  return texts;
}

TEST(SearchTargets, AnAddressARangeOrABroadcastAddress) {
  const struct {
    std::string text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"172.20.0.2", {"172.20.0.2"}},
      {"172.20.0.255", {"172.20.0.255"}},                        // a subnet's broadcast address, as given
      {"172.20.0.0/30", {"172.20.0.1", "172.20.0.2"}},           // neither the subnet nor its broadcast
      {"172.20.0.77/29", {"172.20.0.73", "172.20.0.74", "172.20.0.75", "172.20.0.76", "172.20.0.77", "172.20.0.78"}},
      {"172.20.0.4/31", {"172.20.0.4", "172.20.0.5"}},
      {"172.20.0.9/32", {"172.20.0.9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(ParseSearchTarget(c.text)), c.addresses) << c.text;

  // A /20 holds 4096 addresses. Without its network and broadcast addresses that leaves 4094, the
  // last being 10.0.15.254.
  const auto largest = ParseSearchTarget("10.0.0.0/20");
  ASSERT_TRUE(std::holds_alternative<std::vector<IPv4Bytes>>(largest));
  EXPECT_EQ(std::get<std::vector<IPv4Bytes>>(largest).size(), 4094u);
  EXPECT_EQ(IPv4Text(std::get<std::vector<IPv4Bytes>>(largest).back()), "10.0.15.254");
}

TEST(SearchTargets, RefusedWithTheReason) {
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {"10.0.0.0/19", "'10.0.0.0/19' holds 8192 addresses; a search goes to at most 4096 (a /20)"},
      {"0.0.0.0/0", "holds 4294967296 addresses"},
      {"10.0.0", "'10.0.0' is not an IPv4 address"},
      {"10.0.0.1/", "prefix length"},
      {"10.0.0.1/33", "prefix length"},
      {"10.0.0.1/2x", "prefix length"},
      {"10.0.0.1/-1", "prefix length"},
  };
  // Each refusal is a message, matched here by part of its text. The 8192 of a /19 and the
  // 4294967296 of a /0 are counted in full. An empty, out-of-range, non-numeric or negative prefix
  // length is refused.
  for (const auto& c : cases) {
    const auto parsed = ParseSearchTarget(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.says), std::string::npos) << std::get<std::string>(parsed);
  }
}

TEST(SearchTargets, TogetherEachAddressOnceAndAtMost4096) {
  // Addresses keep the order in which they are first seen: .2, then .1 from the /30 whose .2 is
  // already listed, then .9.
  EXPECT_EQ(Texts(ParseSearchTargets({"172.20.0.2", "172.20.0.0/30", "172.20.0.9"})),
            (std::vector<std::string>{"172.20.0.2", "172.20.0.1", "172.20.0.9"}));
  // The same /20 twice counts its 4094 once; two more addresses make exactly 4096, which is still
  // accepted.
  EXPECT_EQ(Texts(ParseSearchTargets({"10.0.0.0/20", "10.0.0.0/20", "10.1.0.1", "10.1.0.2"})).size(), 4096u);
  // The 4094 of the /20 and the six of the /29 make 4100, over the limit, so the whole list is
  // refused.
  const auto too_many = ParseSearchTargets({"10.0.0.0/20", "10.1.0.0/29"});
  ASSERT_TRUE(std::holds_alternative<std::string>(too_many));
  EXPECT_NE(std::get<std::string>(too_many).find("more than 4096"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel
