// Whether a route leads to an address, through POSIX sockets (route_check.h).
#include "core/net/route_check.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel {

bool HasRouteTo(const IPv4Bytes& address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);  // discard: nothing is sent to it
  std::memcpy(&to.sin_addr, address.data(), address.size());
  const bool unreachable = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
                           (errno == ENETUNREACH || errno == EHOSTUNREACH);
  ::close(fd);
  return !unreachable;
}

}  // namespace nimbrel
