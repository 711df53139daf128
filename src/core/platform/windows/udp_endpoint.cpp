// The UDP endpoint over Winsock. Its error numbers are already the ones the
// program reports; a datagram longer than the buffer is WSAEMSGSIZE.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <cstring>

#include <string>

#include "core/net/udp_endpoint.h"

namespace nimbrel {

namespace {

constexpr std::intptr_t closed = static_cast<std::intptr_t>(INVALID_SOCKET);

NetworkError SocketFailure(int code) {
  const ErrorCode error{ErrorNumbering::winsock, code};
  return SocketError(error, ErrorDescription(error));
}

NetworkError LastSocketError() { return SocketFailure(::WSAGetLastError()); }

SOCKET Socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// WSARecvMsg is reached through a pointer that each socket hands out.
LPFN_WSARECVMSG RecvMsgOf(SOCKET socket) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG function = nullptr;
  DWORD size = 0;
  if (::WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &size, nullptr,
                 nullptr) != 0)
    return nullptr;
  return function;
}

// Winsock is started once, on first use, and stays up for the process.
void StartWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw SocketFailure(started);
}

}  // namespace

UdpEndpoint::UdpEndpoint() : handle_(closed) {
  StartWinsock();
  handle_ = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (handle_ == closed) throw LastSocketError();
  receive_message_ = reinterpret_cast<void (*)()>(RecvMsgOf(Socket(handle_)));
}

UdpEndpoint::~UdpEndpoint() { Close(); }

void UdpEndpoint::Close() {
  if (handle_ != closed) ::closesocket(Socket(handle_));
  handle_ = closed;
}

void UdpEndpoint::BindAny(std::uint16_t port) {
  // Unless shared, exclusive use: on Windows a later socket that asks for
  // reuse could otherwise share the port and take the answers.
  const BOOL exclusive = TRUE;
  if (!shared_ && ::setsockopt(Socket(handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                               reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0)
    throw LastSocketError();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(Socket(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    throw BindError({ErrorNumbering::winsock, ::WSAGetLastError()});
}

void UdpEndpoint::ShareAddress() {
  const BOOL on = TRUE;
  if (::setsockopt(Socket(handle_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    throw LastSocketError();
  shared_ = true;
}

void UdpEndpoint::PrepareForAnswers(std::size_t receive_buffer_bytes) {
  // Windows counts no dropped datagrams: the buffer is all there is.
  const int size = static_cast<int>(std::min<std::size_t>(receive_buffer_bytes, 1u << 30));
  ::setsockopt(Socket(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  const DWORD on = TRUE;
  ::setsockopt(Socket(handle_), IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on);
}

void UdpEndpoint::EnableBroadcast() {
  const BOOL on = TRUE;
  if (::setsockopt(Socket(handle_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    throw LastSocketError();
}

namespace {

sockaddr_in Destination(const char* address, std::uint16_t port) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (::inet_pton(AF_INET, address, &remote.sin_addr) != 1) throw SocketFailure(WSAEINVAL);
  return remote;
}

void CheckSent(std::size_t sent, std::size_t wanted) {
  if (sent != wanted) throw MessageTooLongError();
}

}  // namespace

void UdpEndpoint::SendTo(std::span<const std::uint8_t> data, const char* address, std::uint16_t port) {
  const sockaddr_in remote = Destination(address, port);
  const int sent = ::sendto(Socket(handle_), reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                            0, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  if (sent == SOCKET_ERROR) throw LastSocketError();
  CheckSent(static_cast<std::size_t>(sent), data.size());
}

void UdpEndpoint::SendToVia(std::span<const std::uint8_t> data, const char* address, std::uint16_t port,
                            unsigned interface_index, const std::array<std::uint8_t, 4>& interface_address) {
  // IP_UNICAST_IF is what picks the interface of a limited broadcast, under
  // Wine too (which maps it onto Linux's own); an IN_PKTINFO that names only
  // the interface is not enough there. The index goes in network byte order.
  const DWORD index = htonl(interface_index);
  if (::setsockopt(Socket(handle_), IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&index), sizeof index) !=
      0)
    throw LastSocketError();
  sockaddr_in remote = Destination(address, port);
  WSABUF payload{static_cast<ULONG>(data.size()), reinterpret_cast<CHAR*>(const_cast<std::uint8_t*>(data.data()))};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))]{};
  WSAMSG message{};
  message.name = reinterpret_cast<LPSOCKADDR>(&remote);
  message.namelen = sizeof remote;
  message.lpBuffers = &payload;
  message.dwBufferCount = 1;
  message.Control = WSABUF{static_cast<ULONG>(sizeof control), control};
  WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
  IN_PKTINFO info{};
  info.ipi_ifindex = interface_index;
  std::memcpy(&info.ipi_addr, interface_address.data(), 4);  // the source: that interface's own address
  std::memcpy(WSA_CMSG_DATA(header), &info, sizeof info);
  DWORD sent = 0;
  if (::WSASendMsg(Socket(handle_), &message, 0, &sent, nullptr, nullptr) == SOCKET_ERROR) throw LastSocketError();
  CheckSent(sent, data.size());
}

std::optional<ReceivedDatagram> UdpEndpoint::ReceiveFrom(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait,
                                                         Arrival* arrival) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + wait;
  while (true) {
    const auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) return std::nullopt;
    // WSAPoll counts whole milliseconds and may wake a little early: the
    // wait is rounded up and the clock asked again, so that a quiet receive
    // never ends before its whole wait has passed.
    WSAPOLLFD ready{Socket(handle_), POLLRDNORM, 0};
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(left);
    const int polled = ::WSAPoll(&ready, 1, static_cast<INT>(timeout.count()));
    if (polled == SOCKET_ERROR) throw LastSocketError();
    if (polled == 0) continue;
    // A datagram longer than the buffer fails with WSAEMSGSIZE and is lost.
    sockaddr_in sender{};
    const auto recv_msg = reinterpret_cast<LPFN_WSARECVMSG>(receive_message_);
    int length = 0;
    if (arrival && recv_msg) {
      WSABUF into{static_cast<ULONG>(buffer.size()), reinterpret_cast<CHAR*>(buffer.data())};
      alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))]{};
      WSAMSG message{};
      message.name = reinterpret_cast<LPSOCKADDR>(&sender);
      message.namelen = sizeof sender;
      message.lpBuffers = &into;
      message.dwBufferCount = 1;
      message.Control = WSABUF{static_cast<ULONG>(sizeof control), control};
      DWORD received = 0;
      length = recv_msg(Socket(handle_), &message, &received, nullptr, nullptr) == SOCKET_ERROR
                   ? SOCKET_ERROR
                   : static_cast<int>(received);
      if (length != SOCKET_ERROR && (message.dwFlags & MSG_TRUNC)) throw MessageTooLongError();
      if (length != SOCKET_ERROR) {
        for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header; header = WSA_CMSG_NXTHDR(&message, header)) {
          if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO) continue;
          IN_PKTINFO info;
          std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
          arrival->interface_index = info.ipi_ifindex;
        }
      }
    } else {
      int sender_length = sizeof sender;
      length = ::recvfrom(Socket(handle_), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                          reinterpret_cast<sockaddr*>(&sender), &sender_length);
    }
    if (length == SOCKET_ERROR) {
      const int code = ::WSAGetLastError();
      // WSAECONNRESET reports an ICMP "port unreachable" for an earlier
      // datagram sent, not a failure of this endpoint.
      if (code == WSAEWOULDBLOCK || code == WSAEINTR || code == WSAECONNRESET) continue;
      throw SocketFailure(code);
    }
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
    return ReceivedDatagram{static_cast<std::size_t>(length), {address, ntohs(sender.sin_port)}};
  }
}

}  // namespace nimbrel

namespace nimbrel {

std::uint32_t UdpEndpoint::DroppedSoFar() const { return 0; }  // Winsock counts none

}  // namespace nimbrel
