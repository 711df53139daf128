/*
 * Builds the text the user sees for a socket failure. A Winsock number is looked up in a fixed
 * table of short descriptions, and SocketErrorText joins "Socket Error # N", line_break and the
 * description. SocketError wraps that text with its ErrorCode into a NetworkError.
 * MessageTooLongError and BindError are ready-made errors built from these parts.
 */
#include "core/udp_endpoint.h"

namespace nimbrel {

namespace {

// One row of the table below: a Winsock error number and its short description.
struct ErrorDescription {
  int code;
  const char* text;
};

// The socket layer's short descriptions, by Winsock number.
constexpr ErrorDescription descriptions[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Buffer fault."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10045, "Operation not supported on socket."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10093, "Successful WSAStartup not yet performed."},
};

}  // namespace

// Searches the table from the start, so the first matching row wins. For example, 10054 gives
// "Connection reset by peer.", while 10053 has no row and falls through to the fallback sentence.
std::string SocketErrorDescription(int winsock_number) {
  for (const auto& known : descriptions)
    if (known.code == winsock_number) return known.text;
  return "Unknown socket error.";
}

std::string SocketErrorText(int number, std::string_view description) {
  std::string text = "Socket Error # " + std::to_string(number);
  text += line_break;
  text += description;
  return text;
}

NetworkError SocketError(ErrorCode code, std::string_view description) {
  // Only code.number goes into the text; the numbering kind is kept only in the ErrorCode.
  return NetworkError(code, SocketErrorText(code.number, description));
}

NetworkError MessageTooLongError() {
  return SocketError({ErrorNumbering::winsock, socket_error_message_too_long},
                     SocketErrorDescription(socket_error_message_too_long));
}

// The text is always bind_failure_text, whatever number the code carries.
NetworkError BindError(ErrorCode code) { return NetworkError(code, std::string(bind_failure_text)); }

}  // namespace nimbrel
