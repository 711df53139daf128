// The Windows adapter list (GetAdaptersInfo) under Wine, read against
// interfaces that wine-in-private-network builds in this program's private
// network. Nothing here sends a datagram.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/host_adapters.h"
#include "core/text/text_bytes.h"
#include "private_network.h"

namespace nimbrel {
namespace {

using test::RunIpHere;

// Wine describes each adapter by its Linux interface's name.
TEST(WindowsHostAdapters, ThePrivateNetworksOneAdapter) {
  EXPECT_EQ(ReadHostAdapters(), (std::vector<HostAdapter>{{"nb-pc", "192.168.1.10", "255.255.255.0", "0.0.0.0"}}))
      << "its default route names no gateway";
}

TEST(WindowsHostAdapters, EachAdapterWithItsAddressesMasksAndFirstGatewayInTheSystemsOrder) {
  RunIpHere({"link", "add", "nbz", "type", "veth", "peer", "name", "nbb"});
  for (const char* link : {"nbz", "nbb"}) RunIpHere({"link", "set", link, "up"});
  RunIpHere({"address", "add", "192.168.7.20/24", "dev", "nbz"});
  RunIpHere({"address", "add", "10.9.0.5/16", "dev", "nbz"});
  RunIpHere({"route", "add", "default", "via", "192.168.7.1", "dev", "nbz", "metric", "50"});
  RunIpHere({"address", "add", "172.16.5.9/20", "dev", "nbb"});
  RunIpHere({"route", "add", "default", "via", "172.16.0.254", "dev", "nbb", "metric", "60"});

  // The system's order is that of the interface numbers: a veth peer is
  // numbered before the link that names it. nbz's second address follows its
  // first.
  EXPECT_EQ(ReadHostAdapters(),
            (std::vector<HostAdapter>{
                {"nb-pc", "192.168.1.10", "255.255.255.0", "0.0.0.0"},
                {"nbb", "172.16.5.9", "255.255.240.0", "172.16.0.254"},
                {"nbz", "192.168.7.20", "255.255.255.0", "192.168.7.1", {{"10.9.0.5", "255.255.0.0"}}},
            }));
}

// Descriptions come in the system's ANSI code page and leave as UTF-8.
TEST(WindowsHostAdapters, CodePageTextAsUtf8) {
  struct Case {
    unsigned code_page;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {1252, "Intel(R) Wi-Fi 6\x99 AX201", "Intel(R) Wi-Fi 6\xE2\x84\xA2 AX201"},  // trade mark sign
      {1252, "Carte r\xE9seau", "Carte r\xC3\xA9seau"},
      {1251, "\xD1\xE5\xF2\xFC", "\xD0\xA1\xD0\xB5\xD1\x82\xD1\x8C"},             // Cyrillic "Set'"
      {932, "\x83\x6C\x83\x62\x83\x67", "\xE3\x83\x8D\xE3\x83\x83\xE3\x83\x88"},  // Japanese "netto"
      {1252, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageToUtf8(c.bytes, c.code_page), c.utf8) << c.code_page << " " << c.bytes;
}

// Wine gives an interface's name in its ANSI code page; the list shows it
// as it is named, where reading the bytes as Latin-1 would not.
TEST(WindowsHostAdapters, NonAsciiDescriptionReadInTheSystemsCodePage) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the name below is written for code page 1252, the system has " << ::GetACP();
  const std::string name = "nb\xE2\x84\xA2";  // "nb" and the trade mark sign, in UTF-8 as Linux names it
  RunIpHere({"link", "add", name, "type", "veth", "peer", "name", "nbp"});
  RunIpHere({"link", "set", name, "up"});
  RunIpHere({"address", "add", "192.168.9.3/24", "dev", name});
  bool listed = false;
  for (const HostAdapter& adapter : ReadHostAdapters())
    if (adapter.description == name) listed = adapter.ip == "192.168.9.3";
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace nimbrel
