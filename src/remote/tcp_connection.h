// A plain TCP connection to the broker, for the TLS handshake of our own
// that finds out why TLS failed (tls_check.cpp). Sockets differ between
// systems: platform/linux and platform/windows implement it.
#pragma once

#include <string>

#include "remote/broker_connection.h"

namespace nimbrel::remote {

// The connected socket, as OpenSSL's SSL_set_fd takes it, whose sends and
// receives give up after 5 s; or -1, with the system's reason in why.
int ConnectTcp(const BrokerAddress& address, std::string& why);
void CloseTcp(int socket);

}  // namespace nimbrel::remote
