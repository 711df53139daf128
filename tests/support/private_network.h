// Every test binary that opens a socket lives in a private network of its
// own: this process in one namespace ("the PC", 192.168.1.10/24 on veth
// nb-pc with the default route through it), simulated stations in a second
// one on the far end of the veth pair (10.0.0.2/8 on nb-far, a subnet that
// does not fit the PC's). Nothing ever reaches the machine's own network.
#pragma once

#include <string>
#include <vector>

namespace nimbrel::test {

inline constexpr const char* pc_address = "192.168.1.10";
inline constexpr const char* far_address = "10.0.0.2";

// Call first thing in main(), before any thread exists. Exits the process
// with a clear message when isolation cannot be set up.
void EnterPrivateNetwork();

// True when qemu-in-private-network started this program: the emulator's
// own threads then run beside the program's, all in the private namespace
// the runner entered before starting it.
bool StartedByEmulatorRunner();

// Why the datagrams the system drops for want of buffer cannot be counted
// here, or empty when they can: qemu-user does not pass the socket options
// that count them through to the kernel.
std::string DropsUncountedReason();

// True once EnterPrivateNetwork() has succeeded and every thread of the
// process is in the private namespace; checked before anything is sent.
bool InPrivateNetwork();

// Aborts the test run loudly unless InPrivateNetwork().
void RequirePrivateNetwork();

// For a program started in one of those namespaces by the process that made
// them: false when this process is in the machine's own network namespace.
// Under Wine: false unless wine-in-private-network started it and its one
// adapter is the PC's.
bool OutsideMachineNetwork();

// Faults of the PC's own network: its side of the veth pair down (and up
// again with its default route), or only the default route removed (and
// added again). Both wait until the change has taken effect.
void SetPcLink(bool up);
void SetDefaultRoute(bool present);

// Runs `ip ARGUMENTS` in this process's current network namespace; exits
// the process with a clear message when it fails.
void RunIpHere(const std::vector<std::string>& arguments);

// /proc path of the far side's network namespace.
std::string FarNamespacePath();

// A second LAN behind a second interface, for tests that need a PC with two
// adapters: veth nb-pc2 with 192.168.2.10/24 here (no route of its own, so a
// limited broadcast still leaves through nb-pc), its far end nb-far2 with
// 172.16.0.2/16 in a namespace of its own. Opt-in: binaries that never call
// it keep the one LAN. Call after EnterPrivateNetwork(); idempotent.
inline constexpr const char* second_pc_address = "192.168.2.10";
inline constexpr const char* second_far_address = "172.16.0.2";
void AddSecondLan();
std::string SecondFarNamespacePath();

// A second adapter on the first LAN, as a PC with both Wi-Fi and Ethernet to
// one site has: veth nb-pc3 with 192.168.3.10/24 here, its far end joined
// with nb-far in a bridge nb-br that now holds the far side's 10.0.0.2/8.
// Call after EnterPrivateNetwork(); idempotent.
inline constexpr const char* bridged_pc_address = "192.168.3.10";
void AddBridgedAdapter();

// A site behind a router, as the broker's tests need: the far side becomes a
// router (forwarding on) with a second leg, veth nb-rt with 192.168.50.1/24,
// to a site namespace of its own holding nb-site with 192.168.50.2/24 and its
// default route through the router. The PC has no route to the site: only
// the router is reached from here. Returns the site's namespace path. Call
// after EnterPrivateNetwork(); idempotent.
inline constexpr const char* router_site_address = "192.168.50.1";
inline constexpr const char* site_address = "192.168.50.2";
std::string AddSiteBehindRouter();

// Segment n (1 to 99) of a site with many, for benchmarks: veth nb-segN with
// 192.168.(100 + n).10/24 here, its far end with 192.168.(100 + n).2/24 in a
// namespace of its own, whose path it returns.
std::string AddSegment(int n);

// A site behind a router, for searches that must cross one: veth nb-rt with
// 192.168.6.10/24 here, its far end 192.168.6.1/24 in a router namespace
// that forwards, and from there the site's LAN 172.20.0.0/24 (the router
// 172.20.0.1, the site 172.20.0.2 in a namespace of its own, whose path it
// returns). Here 172.20.0.0/24 is routed through the router; a broadcast
// does not cross it. Call after EnterPrivateNetwork(); idempotent.
inline constexpr const char* routed_site_address = "172.20.0.2";
std::string AddRoutedSite();

}  // namespace nimbrel::test
