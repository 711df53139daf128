/*
 * Moves the test process and all its threads into a private network namespace, then builds veth
 * links from it to "far" namespaces. Each far namespace is kept alive by a forked holder child and
 * configured by running the ip program through RunProgram, either here or in the namespace at a
 * holder's /proc path. EnterPrivateNetwork must come first. It either unshares the single-threaded
 * process or, under the emulator runner, checks that it was started in a fresh namespace, and then
 * wires nb-pc to nb-far. The Add functions build extra LANs, a bridge, routed sites and segments.
 * Each checks InPrivateNetwork first and registers an atexit handler that kills its holders.
 * machine_namespace, the inode of the namespace that was left, is the reference all isolation
 * checks compare against.
 */
#include "private_network.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace nimbrel::test {

namespace {

constexpr const char* pc_link = "nb-pc";
constexpr const char* far_link = "nb-far";
constexpr const char* second_pc_link = "nb-pc2";
constexpr const char* second_far_link = "nb-far2";
constexpr const char* bridged_pc_link = "nb-pc3";
constexpr const char* bridged_far_link = "nb-far3";
constexpr const char* far_bridge = "nb-br";

// Inode of the namespace that was left. It stays 0 until EnterPrivateNetwork records it, and
// NamespaceInode also returns 0 on failure, so a 0 is never accepted as the machine's.
ino_t machine_namespace = 0;
// The far side's holder process; FarNamespacePath is built from it, so it only names a live
// namespace after StartFarHolder.
pid_t far_holder = -1;
pid_t second_far_holder = -1;
// Set only after all links are configured, just before the final InPrivateNetwork check, which
// returns false while it is unset.
bool entered = false;
// Makes AddBridgedAdapter a one-time step; the bridge and nb-pc3 cannot be created twice.
bool bridged = false;

// _Exit skips atexit handlers and does not flush stdio, hence the explicit fflush; holders still
// die through their PR_SET_PDEATHSIG.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr,
               "\nPRIVATE NETWORK FAILED: %s\n"
               "These tests send broadcasts and run only inside a private network namespace;\n"
               "they need root (CAP_SYS_ADMIN, CAP_NET_ADMIN) and iproute2. Nothing was sent.\n\n",
               why.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

// A namespace's identity is the inode of its /proc ns file; 0 means the file could not be read.
ino_t NamespaceInode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_ino;
}

// One entry per thread of this process, named by its thread id; "." and ".." are skipped.
std::vector<std::string> ThreadIds() {
  std::vector<std::string> ids;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ids.emplace_back(entry->d_name);
    ::closedir(tasks);
  }
  return ids;
}

// A thread that is ending gives up its namespaces (reading them then fails)
// a moment before its entry leaves /proc/self/task; such a thread can send
// nothing any more, so it counts as inside once its entry is gone.
bool ThreadInNamespace(const std::string& id, ino_t own) {
  const std::string task = "/proc/self/task/" + id;
  // Retries about 1 ms apart while ns/net is unreadable but the task still exists; after 1000
  // tries (about a second) the thread counts as outside.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    struct stat info {};
    if (::stat((task + "/ns/net").c_str(), &info) == 0) return info.st_ino == own;
    if (::access(task.c_str(), F_OK) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string FindIp() {
  // Absolute paths are tried in this order, and the first executable one is used.
  for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (::access(candidate, X_OK) == 0) return candidate;
  Fail("the 'ip' command (package iproute2) was not found");
}

// Runs `ip ARGS` here, or in the namespace at far_path when it is given.
void RunIpIn(const std::vector<std::string>& arguments, const std::string& far_path) {
  const bool far = !far_path.empty();
  // Static, so the search runs once, on the first call, and every later call reuses the path.
  static const std::string ip = FindIp();
  std::vector<std::string> words{ip};
  words.insert(words.end(), arguments.begin(), arguments.end());
  if (RunProgram(words, far_path) != 0) {
    std::string command;
    // The message joins the words with trailing spaces, e.g. "'/usr/sbin/ip link set nb-pc up '
    // failed in /proc/42/ns/net".
    for (const auto& word : words) command += word + " ";
    Fail("'" + command + "' failed" + (far ? " in " + far_path : ""));
  }
}

// far=true targets the first far namespace through its holder's /proc path; false runs ip here.
void RunIp(const std::vector<std::string>& arguments, bool far) {
  RunIpIn(arguments, far ? FarNamespacePath() : std::string());
}

// SIGKILL then waitpid, so no zombie is left; resetting to -1 makes a second call, from atexit or
// elsewhere, do nothing.
void StopHolder(pid_t& holder) {
  if (holder > 0) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    holder = -1;
  }
}

// atexit takes a plain function with no arguments, hence these wrappers around StopHolder.
void StopFarHolder() { StopHolder(far_holder); }
void StopSecondFarHolder() { StopHolder(second_far_holder); }

// A child that owns a far namespace for as long as this process lives.
pid_t StartHolder() {
  int ready[2];
  if (::pipe(ready) != 0) Fail("pipe failed");
  const pid_t parent = ::getpid();
  const pid_t holder = ::fork();
  if (holder < 0) Fail("fork failed");
  if (holder == 0) {
    ::close(ready[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, the death signal would never come, so the child
    // leaves at once.
    if (::getppid() != parent) ::_exit(0);
    const char ok = ::unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::close(ready[1]);
    while (true) ::pause();
  }
  ::close(ready[1]);
  // The parent has closed its write end, so a child that exits without writing gives EOF (got 0)
  // instead of blocking.
  char ok = 'n';
  const ssize_t got = ::read(ready[0], &ok, 1);
  ::close(ready[0]);
  // Only a 'y' proves that unshare succeeded before the caller uses the holder's namespace path.
  if (got != 1 || ok != 'y') Fail("the far namespace could not be created");
  return holder;
}

void StartFarHolder() {
  far_holder = StartHolder();
  // Registered only after the holder exists, so a normal exit kills and reaps it.
  std::atexit(StopFarHolder);
}

bool LinkRunning(const char* name) {
  // A throwaway UDP socket serves only as a handle for SIOCGIFFLAGS on an interface of this
  // process's namespace.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  // Copies at most IFNAMSIZ-1 bytes; the value-initialised request keeps the last byte zero.
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  // IFF_RUNNING follows the carrier, which a veth end has only when both ends are up.
  const bool running = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING);
  ::close(fd);
  return running;
}

// The same, asked in the namespace at far_path by ip run there, so that no
// thread of this process ever leaves its namespace (under an emulator a
// thread of its own may be checked too).
bool LinkRunningIn(const char* name, const std::string& far_path) {
  // Exit status 0 only when grep finds LOWER_UP in the one-line output of ip -o; this ip is found
  // through the shell's PATH, not through FindIp.
  return RunProgram({"/bin/sh", "-c", std::string("ip -o link show dev ") + name + " | grep -q LOWER_UP"}, far_path) == 0;
}

void WaitForLink(const char* link, bool running, const std::string& far_path = {}) {
  // Polls every 5 ms for at most 5 s until the link's state equals running, then fails the run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((far_path.empty() ? LinkRunning(link) : LinkRunningIn(link, far_path)) != running) {
    if (std::chrono::steady_clock::now() > give_up)
      Fail(std::string("the veth pair of ") + link + (running ? " did not come up" : " did not go down"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Under qemu-user the emulator's own threads exist before main(); its runner
// qemu-in-private-network enters a fresh namespace before starting it, so
// that every thread is inside, and names the one it left.
void EnterNamespaceOfRunner() {
  const char* left = std::getenv("NIMBREL_MACHINE_NETWORK");
  // A missing or non-numeric value gives 0 from strtoull, which is rejected just below.
  machine_namespace = left ? std::strtoull(left, nullptr, 10) : 0;
  if (machine_namespace == 0)
    Fail("NIMBREL_PRIVATE_NETWORK=qemu is set, but NIMBREL_MACHINE_NETWORK names no namespace");
  // The runner must already have moved this process; still being in the named namespace means it
  // did not.
  if (NamespaceInode("/proc/self/ns/net") == machine_namespace)
    Fail(
        "NIMBREL_PRIVATE_NETWORK=qemu is set, but this process is in the machine's namespace "
        "(qemu-in-private-network starts it in a private one)");
}

}  // namespace

void SetPcLink(bool up) {
  RequirePrivateNetwork();
  // A veth pair takes both ends' carrier down, and the far end, seeing its
  // own link gone, forgets the PC's MAC: what its stations then send to the
  // PC waits there for the PC to answer ARP, and would arrive after the link
  // is back, into the next collection. A station behind a switch keeps its
  // link and loses what it sends while the PC's is down; so does this one:
  // the far side's neighbours and what they hold go before the link is back.
  // Each change waits for both ends, so that every run sees the same.
  if (up) RunIp({"neigh", "flush", "all"}, true);
  // Flushing the far side's neighbours before raising the link means nothing queued during the
  // outage is delivered after it.
  RunIp({"link", "set", pc_link, up ? "up" : "down"}, false);
  WaitForLink(pc_link, up);
  WaitForLink(far_link, up, FarNamespacePath());
  // The default route through nb-pc is added again afterwards, since the kernel drops it while the
  // device is down.
  if (up) SetDefaultRoute(true);
}

void SetDefaultRoute(bool present) {
  RequirePrivateNetwork();
  // replace works whether or not the route exists; delete of an absent route fails and ends the
  // run.
  RunIp({"route", present ? "replace" : "delete", "default", "dev", pc_link}, false);
}

void RunIpHere(const std::vector<std::string>& arguments) { RunIp(arguments, false); }

// Valid only while far_holder lives; before StartFarHolder it reads /proc/-1/ns/net.
std::string FarNamespacePath() { return "/proc/" + std::to_string(far_holder) + "/ns/net"; }

std::string SecondFarNamespacePath() { return "/proc/" + std::to_string(second_far_holder) + "/ns/net"; }

void AddSecondLan() {
  RequirePrivateNetwork();
  // A live holder means the LAN already exists, which makes repeated calls do nothing.
  if (second_far_holder > 0) return;
  second_far_holder = StartHolder();
  std::atexit(StopSecondFarHolder);
  const std::string far = SecondFarNamespacePath();
  if (NamespaceInode(far) == machine_namespace) Fail("the second far side is the machine's namespace");
  // The peer end is created here and moved into the holder's namespace by its pid in one step.
  RunIpIn({"link", "add", second_pc_link, "type", "veth", "peer", "name", second_far_link, "netns",
           std::to_string(second_far_holder)},
          {});
  RunIpIn({"address", "add", std::string(second_pc_address) + "/24", "dev", second_pc_link}, {});
  RunIpIn({"link", "set", second_pc_link, "up"}, {});
  RunIpIn({"link", "set", "lo", "up"}, far);
  RunIpIn({"address", "add", std::string(second_far_address) + "/16", "dev", second_far_link}, far);
  RunIpIn({"link", "set", second_far_link, "up"}, far);
  RunIpIn({"route", "add", "default", "dev", second_far_link}, far);
  WaitForLink(second_pc_link, true);
}

void AddBridgedAdapter() {
  RequirePrivateNetwork();
  if (bridged) return;
  bridged = true;
  const std::string far = FarNamespacePath();
  RunIpIn({"link", "add", bridged_pc_link, "type", "veth", "peer", "name", bridged_far_link, "netns",
           std::to_string(far_holder)},
          {});
  RunIpIn({"address", "add", std::string(bridged_pc_address) + "/24", "dev", bridged_pc_link}, {});
  RunIpIn({"link", "set", bridged_pc_link, "up"}, {});
  RunIpIn({"link", "add", far_bridge, "type", "bridge"}, far);
  // The far address moves from nb-far to the bridge: once nb-far is a bridge port, the bridge
  // device holds the side's IP. It is removed before enslaving and added back after.
  RunIpIn({"address", "delete", std::string(far_address) + "/8", "dev", far_link}, far);
  RunIpIn({"link", "set", far_link, "master", far_bridge}, far);
  RunIpIn({"link", "set", bridged_far_link, "master", far_bridge}, far);
  RunIpIn({"link", "set", bridged_far_link, "up"}, far);
  RunIpIn({"address", "add", std::string(far_address) + "/8", "dev", far_bridge}, far);
  RunIpIn({"link", "set", far_bridge, "up"}, far);
  // replace is used because the old default through nb-far may or may not still exist at this
  // point.
  RunIpIn({"route", "replace", "default", "dev", far_bridge}, far);
  WaitForLink(bridged_pc_link, true);
}

std::string AddSiteBehindRouter() {
  RequirePrivateNetwork();
  // Static, so later calls find the live holder and return the same site path.
  static pid_t site_holder = -1;
  const auto path = [] { return "/proc/" + std::to_string(site_holder) + "/ns/net"; };
  if (site_holder > 0) return path();
  site_holder = StartHolder();
  std::atexit([] { StopHolder(site_holder); });
  const std::string site = path();
  const std::string router = FarNamespacePath();
  if (NamespaceInode(site) == machine_namespace) Fail("the site is the machine's namespace");
  // The veth pair is created inside the router (far) namespace, so this process gets no link to
  // the site.
  RunIpIn({"link", "add", "nb-rt", "type", "veth", "peer", "name", "nb-site", "netns", std::to_string(site_holder)},
          router);
  RunIpIn({"address", "add", std::string(router_site_address) + "/24", "dev", "nb-rt"}, router);
  RunIpIn({"link", "set", "nb-rt", "up"}, router);
  // sysctl runs inside the router's namespace, because net.ipv4 settings are per namespace.
  if (RunProgram({"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}, router) != 0)
    Fail("forwarding could not be turned on in the router's namespace");
  RunIpIn({"link", "set", "lo", "up"}, site);
  RunIpIn({"address", "add", std::string(site_address) + "/24", "dev", "nb-site"}, site);
  RunIpIn({"link", "set", "nb-site", "up"}, site);
  RunIpIn({"route", "add", "default", "via", router_site_address, "dev", "nb-site"}, site);
  return site;
}

std::string AddRoutedSite() {
  RequirePrivateNetwork();
  // The site holder is started last and checked first, so its presence means the whole topology
  // exists.
  static pid_t router = -1, site = -1;
  const auto path = [](pid_t holder) { return "/proc/" + std::to_string(holder) + "/ns/net"; };
  if (site > 0) return path(site);
  router = StartHolder();
  site = StartHolder();
  std::atexit([] {
    // The site is stopped before the router it routes through.
    StopHolder(site);
    StopHolder(router);
  });
  const std::string at_router = path(router), at_site = path(site);
  RunIpIn({"link", "add", "nb-rt", "type", "veth", "peer", "name", "nb-rt-pc", "netns", std::to_string(router)}, {});
  RunIpIn({"address", "add", "192.168.6.10/24", "dev", "nb-rt"}, {});
  RunIpIn({"link", "set", "nb-rt", "up"}, {});
  // Only the site's /24 goes through the router; the default route here stays on nb-pc.
  RunIpIn({"route", "add", "172.20.0.0/24", "via", "192.168.6.1", "dev", "nb-rt"}, {});
  RunIpIn({"link", "set", "lo", "up"}, at_router);
  RunIpIn({"address", "add", "192.168.6.1/24", "dev", "nb-rt-pc"}, at_router);
  RunIpIn({"link", "set", "nb-rt-pc", "up"}, at_router);
  RunIpIn({"link", "add", "nb-rt-site", "type", "veth", "peer", "name", "nb-site", "netns", std::to_string(site)},
          at_router);
  RunIpIn({"address", "add", "172.20.0.1/24", "dev", "nb-rt-site"}, at_router);
  RunIpIn({"link", "set", "nb-rt-site", "up"}, at_router);
  // The namespace's own setting: /proc/sys/net is that of the process that opens it.
  if (RunProgram({"/bin/sh", "-c", "echo 1 > /proc/sys/net/ipv4/ip_forward"}, at_router) != 0)
    Fail("the router namespace could not be made to forward");
  RunIpIn({"link", "set", "lo", "up"}, at_site);
  RunIpIn({"address", "add", std::string(routed_site_address) + "/24", "dev", "nb-site"}, at_site);
  RunIpIn({"link", "set", "nb-site", "up"}, at_site);
  RunIpIn({"route", "add", "default", "via", "172.20.0.1"}, at_site);
  // nb-site is checked from inside the site's namespace, since it does not exist here.
  WaitForLink("nb-rt", true);
  WaitForLink("nb-site", true, at_site);
  return at_site;
}

std::string AddSegment(int n) {
  RequirePrivateNetwork();
  // One holder per segment; the atexit handler is registered once, before the first holder is
  // added.
  static std::vector<pid_t> holders;
  if (holders.empty())
    std::atexit([] {
      // Iterates by reference, so StopHolder resets each entry.
      for (pid_t& holder : holders) StopHolder(holder);
    });
  holders.push_back(StartHolder());
  const std::string far = "/proc/" + std::to_string(holders.back()) + "/ns/net";
  const std::string pc_link_n = "nb-seg" + std::to_string(n);
  const std::string far_link_n = "nb-segf" + std::to_string(n);
  const std::string subnet = "192.168." + std::to_string(100 + n) + ".";
  RunIpIn(
      {"link", "add", pc_link_n, "type", "veth", "peer", "name", far_link_n, "netns", std::to_string(holders.back())},
      {});
  RunIpIn({"address", "add", subnet + "10/24", "dev", pc_link_n}, {});
  RunIpIn({"link", "set", pc_link_n, "up"}, {});
  RunIpIn({"link", "set", "lo", "up"}, far);
  RunIpIn({"address", "add", subnet + "2/24", "dev", far_link_n}, far);
  RunIpIn({"link", "set", far_link_n, "up"}, far);
  RunIpIn({"route", "add", "default", "dev", far_link_n}, far);
  WaitForLink(pc_link_n.c_str(), true);
  return far;
}

bool StartedByEmulatorRunner() {
  const char* runner = std::getenv("NIMBREL_PRIVATE_NETWORK");
  // Only the exact value "qemu" counts.
  return runner && std::strcmp(runner, "qemu") == 0;
}

std::string DropsUncountedReason() {
  // On native runs the option is assumed to work and no probe is made.
  if (!StartedByEmulatorRunner()) return {};
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  const bool counted = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
  // errno is read before close so that close cannot change it; if socket itself failed, its error
  // is reported.
  const std::string error = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (counted) return {};
  return "qemu-user does not pass SO_RXQ_OVFL through (" + error +
         "), so a program under it cannot count the datagrams the system dropped; an arm64 kernel does";
}

void EnterPrivateNetwork() {
  if (entered) return;
  if (StartedByEmulatorRunner()) {
    EnterNamespaceOfRunner();
  } else {
    // unshare moves only the calling thread, so a second thread would stay in the machine's
    // network.
    if (ThreadIds().size() != 1)
      Fail(
          "EnterPrivateNetwork() must run before any thread starts; a namespace belongs to the thread that entered it");
    machine_namespace = NamespaceInode("/proc/self/ns/net");
    if (machine_namespace == 0) Fail("/proc/self/ns/net is not readable");
    if (::unshare(CLONE_NEWNET) != 0) Fail(std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno));
    if (NamespaceInode("/proc/self/ns/net") == machine_namespace)
      Fail("unshare left the process in the machine's namespace");
  }

  StartFarHolder();
  // Guards against a holder that reported success yet shares the machine's namespace.
  if (NamespaceInode(FarNamespacePath()) == machine_namespace) Fail("the far side is the machine's namespace");

  RunIp({"link", "set", "lo", "up"}, false);
  // The far end is moved into the holder's namespace by pid as the pair is created.
  RunIp({"link", "add", pc_link, "type", "veth", "peer", "name", far_link, "netns", std::to_string(far_holder)}, false);
  RunIp({"address", "add", std::string(pc_address) + "/24", "dev", pc_link}, false);
  RunIp({"link", "set", pc_link, "up"}, false);
  RunIp({"route", "add", "default", "dev", pc_link}, false);
  RunIp({"link", "set", "lo", "up"}, true);
  RunIp({"address", "add", std::string(far_address) + "/8", "dev", far_link}, true);
  RunIp({"link", "set", far_link, "up"}, true);
  RunIp({"route", "add", "default", "dev", far_link}, true);

  // Waiting on nb-pc suffices: its carrier comes up only once nb-far is up too.
  WaitForLink(pc_link, true);
  entered = true;
  if (!InPrivateNetwork()) Fail("isolation check failed after set-up");
}

bool InPrivateNetwork() {
  if (!entered) return false;
  // Each thread's namespace is compared with the process's current one, which must also differ
  // from the machine's.
  const ino_t own = NamespaceInode("/proc/self/ns/net");
  if (own == 0 || own == machine_namespace) return false;
  for (const auto& id : ThreadIds())
    if (!ThreadInNamespace(id, own)) return false;
  return true;
}

bool OutsideMachineNetwork() {
  const ino_t own = NamespaceInode("/proc/self/ns/net");
  // Compared with PID 1's namespace rather than machine_namespace, so it works in a child that
  // never called EnterPrivateNetwork.
  return own != 0 && own != NamespaceInode("/proc/1/ns/net");
}

// Called first by every function that configures links, so none of them runs before
// EnterPrivateNetwork.
void RequirePrivateNetwork() {
  if (!InPrivateNetwork())
    Fail("this process (or one of its threads) is not in its private network namespace; refusing to send");
}

}  // namespace nimbrel::test
