// The UDP endpoint over POSIX sockets. errno values are reported in Winsock
// numbering (WSABASEERR + the BSD number) so that a failure reads the same on
// every platform; one without a Winsock twin stays an errno value, and says so.
#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/net/udp_endpoint.h"

namespace nimbrel {

namespace {

// errno is read at once, so this must be called straight after the failing call, before anything
// else can change errno.
NetworkError LastSocketError() {
  const ErrorCode code = SocketErrorCodeOfErrno(errno);
  return SocketError(code, ErrorDescription(code));
}

// Both the value socket returns on failure and the mark Close leaves, so a second Close, or the
// destructor after Close, closes nothing.
constexpr int closed = -1;

}  // namespace

UdpEndpoint::UdpEndpoint() : handle_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)) {
  if (handle_ == closed) throw LastSocketError();
}

UdpEndpoint::~UdpEndpoint() { Close(); }

void UdpEndpoint::Close() {
  if (handle_ != closed) ::close(static_cast<int>(handle_));
  handle_ = closed;
}

void UdpEndpoint::BindAny(std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    throw BindError(SocketErrorCodeOfErrno(errno));
}

// SO_REUSEADDR only counts for a bind made after it, so this goes before BindAny.
void UdpEndpoint::ShareAddress() {
  const int on = 1;
  if (::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw LastSocketError();
  shared_ = true;
}

// Failures of these options are not thrown: receiving still works, only the arrival interface and
// drop count go missing. The size is clamped so the int conversion cannot overflow; asking for 4
// GiB sets 1 GiB.
void UdpEndpoint::PrepareForAnswers(std::size_t receive_buffer_bytes) {
  const int fd = static_cast<int>(handle_);
  // Linux caps the size at net.core.rmem_max; what it drops then is counted.
  const int size = static_cast<int>(std::min<std::size_t>(receive_buffer_bytes, 1u << 30));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // IP_PKTINFO and SO_RXQ_OVFL attach the arrival interface and the running drop count that
  // ReceiveFrom reads from each datagram's control data.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

void UdpEndpoint::EnableBroadcast() {
  const int on = 1;
  if (::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) throw LastSocketError();
}

namespace {

// Only dotted IPv4 text is accepted; anything else is thrown as an EINVAL socket error.
sockaddr_in Destination(const char* address, std::uint16_t port) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (::inet_pton(AF_INET, address, &remote.sin_addr) != 1) {
    errno = EINVAL;
    throw LastSocketError();
  }
  return remote;
}

// A send that takes fewer bytes than given is reported as EMSGSIZE rather than passed over.
void CheckSent(ssize_t sent, std::size_t wanted) {
  if (sent < 0) throw LastSocketError();
  if (static_cast<std::size_t>(sent) != wanted) {
    errno = EMSGSIZE;
    throw LastSocketError();
  }
}

}  // namespace

void UdpEndpoint::SendTo(std::span<const std::uint8_t> data, const char* address, std::uint16_t port) {
  const sockaddr_in remote = Destination(address, port);
  ssize_t sent;
  do {
    sent = ::sendto(static_cast<int>(handle_), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
                    sizeof remote);
  } while (sent < 0 && errno == EINTR);
  CheckSent(sent, data.size());
}

// The interface is chosen by ipi_ifindex in the control data; the address array is not used here.
void UdpEndpoint::SendToVia(std::span<const std::uint8_t> data, const char* address, std::uint16_t port,
                            unsigned interface_index, const std::array<std::uint8_t, 4>&) {
  sockaddr_in remote = Destination(address, port);
  iovec payload{const_cast<std::uint8_t*>(data.data()), data.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
  msghdr message{};
  message.msg_name = &remote;
  message.msg_namelen = sizeof remote;
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(interface_index);  // the source address stays the system's choice
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  ssize_t sent;
  do {
    sent = ::sendmsg(static_cast<int>(handle_), &message, 0);
  } while (sent < 0 && errno == EINTR);
  CheckSent(sent, data.size());
}

std::optional<ReceivedDatagram> UdpEndpoint::ReceiveFrom(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait,
                                                         Arrival* arrival) {
  using clock = std::chrono::steady_clock;
  // The deadline is fixed on entry, so a retry after an interruption or a lost datagram only waits
  // out what is left: with a 500 ms wait and a wake-up at 200 ms, the next poll waits about 300
  // ms.
  const auto deadline = clock::now() + wait;
  const int fd = static_cast<int>(handle_);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now());
    if (left.count() <= 0) return std::nullopt;
    const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::ppoll(&ready, 1, &timeout, nullptr);
    if (polled < 0) {
      if (errno == EINTR) continue;
      throw LastSocketError();
    }
    if (polled == 0) return std::nullopt;

    // MSG_TRUNC makes recv report the datagram's real length, so one longer
    // than the buffer is detected instead of handed over cut short. Only the
    // buffer's own bytes are ever written.
    sockaddr_in sender{};
    iovec into{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(std::uint32_t))];
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_DONTWAIT keeps the call from blocking if the datagram poll saw is gone by now; EAGAIN
    // then loops back to poll.
    const ssize_t length = ::recvmsg(fd, &message, MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throw LastSocketError();
    }
    // Arrival details are filled in before the length check, so a datagram that is too long still
    // reports its interface and the drop count.
    if (arrival) {
      for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(header), sizeof info);
          arrival->interface_index = static_cast<unsigned>(info.ipi_ifindex);
        } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL) {
          std::memcpy(&arrival->dropped_so_far, CMSG_DATA(header), sizeof arrival->dropped_so_far);
        }
      }
    }
    if (static_cast<std::size_t>(length) > buffer.size()) throw MessageTooLongError();
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
    // The sender's address as dotted text and its port in host order, with the datagram's length.
    return ReceivedDatagram{static_cast<std::size_t>(length), {address, ntohs(sender.sin_port)}};
  }
}

}  // namespace nimbrel

namespace nimbrel {

// Returns 0 when SO_MEMINFO fails or gives too few values to hold the drop count.
std::uint32_t UdpEndpoint::DroppedSoFar() const {
  // The count that Receive hears of stops at the last datagram queued; a
  // burst that overflows the buffer at its end drops the rest unseen.
  std::uint32_t memory[SK_MEMINFO_VARS]{};
  socklen_t size = sizeof memory;
  if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_MEMINFO, memory, &size) != 0 ||
      size < (SK_MEMINFO_DROPS + 1) * sizeof(std::uint32_t))
    return 0;
  return memory[SK_MEMINFO_DROPS];
}

}  // namespace nimbrel
