// A TCP connection to the broker through Winsock (tcp_connection.h).
// libmosquitto's mosquitto_lib_init has started Winsock before any check.
#include "remote/tcp_connection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace nimbrel::remote {

namespace {

// Winsock's own sentence for an error code, without its line end.
std::string SocketErrorText(int code) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string sentence(text, length);
  while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r' || sentence.back() == '.'))
    sentence.pop_back();
  return sentence.empty() ? "Windows socket error " + std::to_string(code) : sentence;
}

}  // namespace

int ConnectTcp(const BrokerAddress& address, std::string& why) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int code = getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
      code != 0) {
    why = SocketErrorText(code);
    return -1;
  }
  SOCKET socket = INVALID_SOCKET;
  int error = WSAEHOSTUNREACH;
  for (addrinfo* at = found; at && socket == INVALID_SOCKET; at = at->ai_next) {
    socket = ::WSASocketW(at->ai_family, at->ai_socktype, at->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
      error = WSAGetLastError();
      continue;
    }
    const DWORD five_seconds = 5000;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&five_seconds), sizeof five_seconds);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&five_seconds), sizeof five_seconds);
    if (::connect(socket, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0) {
      error = WSAGetLastError();
      ::closesocket(socket);
      socket = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  if (socket == INVALID_SOCKET) {
    why = SocketErrorText(error);
    return -1;
  }
  // A socket handle fits in an int, as OpenSSL's SSL_set_fd expects on Windows.
  return static_cast<int>(socket);
}

void CloseTcp(int socket) { ::closesocket(static_cast<SOCKET>(socket)); }

}  // namespace nimbrel::remote
