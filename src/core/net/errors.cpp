// The core's failures and the socket layer's table of error numbers
// (errors.h).
#include "core/net/errors.h"

#include <algorithm>
#include <cerrno>

namespace nimbrel {

namespace {

// MinGW's errno.h lacks it; the errno column is read only on POSIX systems.
#ifndef EHOSTDOWN
#define EHOSTDOWN (-1)
#endif

// One table row: a Winsock number, its errno twin and the text SocketErrorDescription returns for
// it.
struct SocketErrorEntry {
  int winsock;
  int posix;  // the errno value of the same failure, 0 where there is none
  const char* text;
};

// The socket layer's short descriptions, by Winsock number.
constexpr SocketErrorEntry socket_errors[] = {
    {10004, EINTR, "Interrupted system call."},
    {10009, EBADF, "Bad file number."},
    {10013, EACCES, "Access denied."},
    {10014, EFAULT, "Buffer fault."},
    {10022, EINVAL, "Invalid argument."},
    {10024, EMFILE, "Too many open files."},
    {10035, EAGAIN, "Operation would block."},
    {10038, ENOTSOCK, "Socket operation on non-socket."},
    {10039, EDESTADDRREQ, "Destination address required."},
    {10040, EMSGSIZE, "Message too long."},
    {10041, EPROTOTYPE, "Protocol wrong type for socket."},
    {10042, ENOPROTOOPT, "Bad protocol option."},
    {10043, EPROTONOSUPPORT, "Protocol not supported."},
    {10045, EOPNOTSUPP, "Operation not supported on socket."},
    {10047, EAFNOSUPPORT, "Address family not supported by protocol family."},
    {10048, EADDRINUSE, "Address already in use."},
    {10049, EADDRNOTAVAIL, "Cannot assign requested address."},
    {10050, ENETDOWN, "Network is down."},
    {10051, ENETUNREACH, "Network is unreachable."},
    {10052, ENETRESET, "Net dropped connection or reset."},
    {10054, ECONNRESET, "Connection reset by peer."},
    {10055, ENOBUFS, "No buffer space available."},
    {10061, ECONNREFUSED, "Connection refused."},
    {10064, EHOSTDOWN, "Host is down."},
    {10065, EHOSTUNREACH, "No route to host."},
    {10093, 0, "Successful WSAStartup not yet performed."},
};

}  // namespace

// A linear search of the table by Winsock number; any number not listed gives the generic text.
std::string SocketErrorDescription(int winsock_number) {
  for (const auto& known : socket_errors)
    if (known.winsock == winsock_number) return known.text;
  return "Unknown socket error.";
}

// The check that posix_error is above 0 keeps the rows holding 0 and the EHOSTDOWN placeholder of
// -1 from ever matching. For example, ECONNREFUSED gives {winsock, 10061}, and an errno with no
// row comes back as {posix, errno}.
ErrorCode SocketErrorCodeOfErrno(int posix_error) {
  for (const auto& known : socket_errors)
    if (known.posix == posix_error && posix_error > 0) return {ErrorNumbering::winsock, known.winsock};
  return {ErrorNumbering::posix, posix_error};
}

// Only '\n' is replaced, since the core's texts break lines with '\n' alone.
std::string OnOneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// For example, 10048 with its table text gives "Socket Error # 10048" and "Address already in
// use." on a second line.
std::string SocketErrorText(int number, std::string_view description) {
  return "Socket Error # " + std::to_string(number) + "\n" + std::string(description);
}

// Only code.number reaches the text, so the numbering is kept solely in the error's code.
NetworkError SocketError(ErrorCode code, std::string_view description) {
  return NetworkError(code, SocketErrorText(code.number, description));
}

// Takes the text from the table row for 10040, giving "Socket Error # 10040" followed by "Message
// too long.".
NetworkError MessageTooLongError() {
  return SocketError({ErrorNumbering::winsock, socket_error_message_too_long},
                     SocketErrorDescription(socket_error_message_too_long));
}

// Keeps the caller's code but always uses the fixed address-in-use text, whatever that code is.
NetworkError BindError(ErrorCode code) { return NetworkError(code, std::string(bind_failure_text)); }

}  // namespace nimbrel
