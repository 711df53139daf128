// A TCP connection to the broker through POSIX sockets (tcp_connection.h).
#include "remote/tcp_connection.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel::remote {

int ConnectTcp(const BrokerAddress& address, std::string& why) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A name that does not resolve is reported with the text for EHOSTUNREACH, not with
  // getaddrinfo's own reason.
  if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0) {
    why = std::strerror(EHOSTUNREACH);
    return -1;
  }
  int fd = -1;
  int error = EHOSTUNREACH;
  // Each resolved address is tried in turn until one connects; error keeps the latest failure, and
  // that is the reason given when none connects.
  for (addrinfo* at = found; at && fd < 0; at = at->ai_next) {
    fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // With these timeouts, blocking sends and receives give up after five seconds, which OpenSSL's
    // handshake then meets as a failed read or write.
    const timeval five_seconds{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five_seconds, sizeof five_seconds);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &five_seconds, sizeof five_seconds);
    if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) why = std::strerror(error);
  return fd;
}

void CloseTcp(int socket) { ::close(socket); }

}  // namespace nimbrel::remote
