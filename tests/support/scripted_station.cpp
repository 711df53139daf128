/*
 * Runs a UDP responder on the device port, here or in another network namespace, for tests to
 * drive by hand. One background thread polls the socket, records each request and replays the
 * current script to its sender, one datagram per permit. Script, Release and Requests share all
 * state with that thread under mutex_, and changed_ wakes its waits. Raising generation_ cancels
 * an answer in progress. The destructor stops and joins the thread before it closes the socket.
 */
#include "scripted_station.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/net/exchange.h"
#include "private_network.h"

namespace nimbrel::test {

namespace {

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

// A socket belongs to the namespace it was made in; a thread of its own
// enters the far one to make it, so that this thread never leaves.
int SocketIn(const std::string& network_namespace) {
  // An empty path makes the socket in this thread's current namespace.
  if (network_namespace.empty()) return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  int made = -1;
  // The helper writes made through the reference, and join() finishes before it is read; a failed
  // socket() returns -1, which the constructor rejects.
  std::thread([&] {
    const int fd = ::open(network_namespace.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) Fail("scripted station: enter the far namespace");
    ::close(fd);
    made = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  }).join();
  return made;
}

}  // namespace

ScriptedStation::ScriptedStation(const std::string& network_namespace) {
  RequirePrivateNetwork();
  socket_ = SocketIn(network_namespace);
  if (socket_ < 0) Fail("scripted station: socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(device_port);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    Fail("scripted station: bind to the device port");
  // The thread starts only after bind succeeds, so Serve never reads from an unbound socket.
  thread_ = std::thread([this] { Serve(); });
}

// Setting stopping_ under the lock and then notifying wakes a waiting Answer; Serve notices within
// one 20 ms poll. The socket is closed only after join, so the thread never uses a closed
// descriptor.
ScriptedStation::~ScriptedStation() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  ::close(socket_);
}

void ScriptedStation::Script(std::vector<Datagram> datagrams) {
  {
    std::lock_guard lock(mutex_);
    script_ = std::move(datagrams);
    // The new generation makes an Answer in progress return at its next check.
    ++generation_;
  }
  changed_.notify_all();
}

void ScriptedStation::Release() {
  {
    std::lock_guard lock(mutex_);
    ++permits_;
  }
  changed_.notify_all();
}

std::vector<Datagram> ScriptedStation::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedStation::Serve() {
  Datagram request(65536);
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd ready{socket_, POLLIN, 0};
    // The 20 ms timeout bounds how long a stop request can go unseen.
    if (::poll(&ready, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t length =
        ::recvfrom(socket_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) continue;
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(request.begin(), request.begin() + length);
      generation = generation_;
      // Reset rather than added to, so the first datagram goes at once and Release calls made
      // before the request do not carry over.
      permits_ = 1;
    }
    // The answer runs on this thread, so later requests wait in the socket buffer until it ends.
    Answer(generation, &from, from_length);
  }
}

void ScriptedStation::Answer(std::uint64_t generation, const void* to, unsigned to_length) {
  for (std::size_t next = 0;; ++next) {
    Datagram datagram;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || generation_ != generation || permits_ > 0; });
      // With a script of 3, index 0 goes at once and 1 and 2 each after a Release. At index 3 this
      // still waits for one more Release, Script or stop before returning.
      if (stopping_ || generation_ != generation || next >= script_.size()) return;
      --permits_;
      datagram = script_[next];
    }
    // A refused send on a down link is dropped; any other error aborts the test.
    if (::sendto(socket_, datagram.data(), datagram.size(), 0, static_cast<const sockaddr*>(to), to_length) < 0 &&
        errno != ENETUNREACH && errno != ENETDOWN && errno != EHOSTUNREACH && errno != ENOBUFS)
      Fail("scripted station: sendto");
  }
}

}  // namespace nimbrel::test
