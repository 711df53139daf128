// The handshake that says why TLS failed (tls_check.h).
#include "remote/tls_check.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

#include "remote/tcp_connection.h"

namespace nimbrel::remote {

namespace {

// Lets std::unique_ptr free the OpenSSL context and connection on every return.
struct SslFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Drains OpenSSL's error queue, joining the entries with "; ", so that the next call starts empty.
std::string OpenSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += (text.empty() ? "" : "; ") + std::string(buffer);
  }
  return text.empty() ? "no reason given" : text;
}

}  // namespace

RemoteError DiagnoseTls(const BrokerSettings& settings) {
  const std::string broker = "The broker at " + BrokerText(settings.address);
  std::unique_ptr<SSL_CTX, SslFree> context(SSL_CTX_new(TLS_client_method()));
  if (!context) return RemoteError(FailureKind::tls, broker + ": TLS could not be set up (" + OpenSslErrors() + ").");
  // Without a CA file the system's default trust store is used; otherwise only the named PEM file
  // is used.
  const bool authority_loaded = settings.cafile.empty()
                                    ? SSL_CTX_set_default_verify_paths(context.get()) == 1
                                    : SSL_CTX_load_verify_locations(context.get(), settings.cafile.c_str(), nullptr) == 1;
  if (!authority_loaded)
    return RemoteError(FailureKind::tls, "The certificate authority file " + settings.cafile +
                                             " could not be read as PEM (" + OpenSslErrors() + ").");
  if (!settings.cert.empty()) {
    if (SSL_CTX_use_certificate_chain_file(context.get(), settings.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), settings.key.empty() ? settings.cert.c_str() : settings.key.c_str(),
                                    SSL_FILETYPE_PEM) != 1)
      return RemoteError(FailureKind::tls, "The client certificate " + settings.cert + " or its key " + settings.key +
                                               " could not be read (" + OpenSslErrors() + ").");
  }
  // With no callback, a failed verification stops the handshake, and SSL_get_verify_result still
  // keeps the reason.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);

  std::string why;
  const int fd = ConnectTcp(settings.address, why);
  if (fd < 0) return RemoteError(FailureKind::unreachable, broker + " cannot be reached: " + why + ".");
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
  X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl.get());
  // OpenSSL takes the host as an address when it reads as one (IPv4 or IPv6).
  const bool is_address = X509_VERIFY_PARAM_set1_ip_asc(parameters, settings.address.host.c_str()) == 1;
  if (!is_address) X509_VERIFY_PARAM_set1_host(parameters, settings.address.host.c_str(), 0);
  if (!is_address) SSL_set_tlsext_host_name(ssl.get(), settings.address.host.c_str());
  SSL_set_fd(ssl.get(), fd);
  const int handshake = SSL_connect(ssl.get());
  const long verified = SSL_get_verify_result(ssl.get());
  // The errors are collected right after the handshake, so they are the handshake's own and not
  // those of the shutdown.
  const std::string errors = OpenSslErrors();
  if (handshake == 1) SSL_shutdown(ssl.get());
  CloseTcp(fd);

  // The certificate check is read first, because a failed verification also fails the handshake
  // and its reason is the more precise one.
  switch (verified) {
    case X509_V_OK:
      break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return RemoteError(FailureKind::tls, broker + " failed the TLS check: its certificate is not made out to " +
                                               settings.address.host + " (wrong host name).");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return RemoteError(FailureKind::tls,
                         broker + " failed the TLS check: its certificate is signed by an unknown certificate "
                                  "authority, not by the one in " +
                             (settings.cafile.empty() ? std::string("the system's list") : settings.cafile) + ".");
    default:
      return RemoteError(FailureKind::tls, broker + " failed the TLS check: " +
                                               X509_verify_cert_error_string(verified) + ".");
  }
  // If the certificate passed but the handshake still failed, the broker broke it off; a missing
  // client certificate is one cause it may have.
  if (handshake != 1)
    return RemoteError(FailureKind::refused, broker + " ended the TLS handshake (" + errors +
                                                 "); it may want a client certificate (--cert, --key).");
  // Always returns an error, because the function is only called after TLS has failed. If even
  // this handshake succeeds, the OpenSSL errors are the only clue left.
  return RemoteError(FailureKind::tls, broker + " failed the TLS connection, though a check of its certificate "
                                               "passed (" + errors + ").");
}

}  // namespace nimbrel::remote
