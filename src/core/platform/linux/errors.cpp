// System errors as text on POSIX systems: errno's own descriptions, and
// Winsock numbers from the program's table, so that they read as on Windows.
#include <cstring>
#include <string>

#include "core/net/errors.h"

namespace nimbrel {

std::string ErrorDescription(ErrorCode code) {
  switch (code.numbering) {
    case ErrorNumbering::winsock:
      return SocketErrorDescription(code.number);
    case ErrorNumbering::posix:
      return std::string(std::strerror(code.number)) + ".";
    case ErrorNumbering::none:
    case ErrorNumbering::win32:
      break;
  }
  return "Unknown error.";
}

}  // namespace nimbrel
