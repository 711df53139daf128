// The failures the core reports, with the number of the system error behind
// them and the socket layer's table of those numbers and their texts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel {

// Which numbering an error number belongs to: the same value means different
// failures in each, so a number never travels without it.
enum class ErrorNumbering {
  none,     // no system error behind the failure (the number is 0)
  winsock,  // Winsock's, on every platform: POSIX errno values with a Winsock twin are mapped to it
  posix,    // errno, for a POSIX failure with no Winsock twin
  win32,    // a Win32 ERROR_* value from a Windows API outside Winsock
};

struct ErrorCode {
  ErrorNumbering numbering = ErrorNumbering::none;
  int number = 0;

  friend bool operator==(const ErrorCode&, const ErrorCode&) = default;
};

class NetworkError : public std::runtime_error {
 public:
  NetworkError(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

// Error numbers in Winsock numbering, which every platform reports, so that
// the same failure reads the same everywhere.
inline constexpr int socket_error_message_too_long = 10040;
inline constexpr int socket_error_address_in_use = 10048;

inline constexpr std::string_view bind_failure_text = "Could not bind socket. Address and port are already in use.";

// "Socket Error # " + number + "\n" + description. The core's texts break
// lines with "\n" alone on every platform; whoever shows one adds what its
// output needs.
std::string SocketErrorText(int number, std::string_view description);

// A core text with its line breaks made spaces: to stand inside a sentence,
// or on one line of a log.
std::string OnOneLine(std::string text);
NetworkError SocketError(ErrorCode code, std::string_view description);
NetworkError MessageTooLongError();
NetworkError BindError(ErrorCode code);

// The socket layer's short description of one of its Winsock numbers, from
// the program's own table.
std::string SocketErrorDescription(int winsock_number);

// The system's description of an error, UTF-8 on one line: the one place a
// system error number becomes text (errors_posix.cpp, errors_win.cpp).
// Winsock numbers read the same everywhere; "Message too long." is fixed.
std::string ErrorDescription(ErrorCode code);

// The Winsock twin of an errno value, or the errno value itself as a POSIX
// one when it has none.
ErrorCode SocketErrorCodeOfErrno(int posix_error);

}  // namespace nimbrel
