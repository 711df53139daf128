// Whether a route leads to an address, through Winsock (route_check.h).
#include "core/net/route_check.h"

#include <winsock2.h>

#include <cstring>

namespace nimbrel {

bool HasRouteTo(const IPv4Bytes& address) {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return true;
  const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return true;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = ::htons(9);  // discard: nothing is sent to it
  std::memcpy(&to.sin_addr, address.data(), address.size());
  bool unreachable = false;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    const int error = ::WSAGetLastError();
    unreachable = error == WSAENETUNREACH || error == WSAEHOSTUNREACH;
  }
  ::closesocket(socket);
  return !unreachable;
}

}  // namespace nimbrel
