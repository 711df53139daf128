// Why a TLS connection to the broker failed, found by a handshake of our
// own through OpenSSL with the same authority, client certificate and host
// name: libmosquitto says only that TLS failed.
#pragma once

#include <string>

#include "remote/broker_connection.h"

namespace nimbrel::remote {

// The sentence that names the cause, and its kind (tls for the broker's
// certificate, unreachable when no connection could be made, refused for a
// handshake the broker ended, such as one without the client certificate it
// wants).
RemoteError DiagnoseTls(const BrokerSettings& settings);

}  // namespace nimbrel::remote
