// System errors as text on Windows: the system's own description, in its
// language, as UTF-8 on one line. "Message too long." is the program's fixed
// text.
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/net/errors.h"
#include "core/text/text_bytes.h"

namespace nimbrel {

namespace {

// FormatMessage's text, its line end cut off; empty where it has none.
std::string SystemText(DWORD number) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, number, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string description = length != 0 && text ? Utf8FromWide(text) : std::string();
  if (text) ::LocalFree(text);
  while (!description.empty() && std::string_view(" \t\r\n").find(description.back()) != std::string_view::npos)
    description.pop_back();
  return description;
}

}  // namespace

std::string ErrorDescription(ErrorCode code) {
  switch (code.numbering) {
    case ErrorNumbering::winsock: {
      if (code.number == socket_error_message_too_long) return SocketErrorDescription(code.number);
      const std::string text = SystemText(static_cast<DWORD>(code.number));
      return text.empty() ? SocketErrorDescription(code.number) : text;
    }
    case ErrorNumbering::win32: {
      const std::string text = SystemText(static_cast<DWORD>(code.number));
      return text.empty() ? "Unknown error." : text;
    }
    case ErrorNumbering::posix:
      return std::string(std::strerror(code.number)) + ".";
    case ErrorNumbering::none:
      break;
  }
  return "Unknown error.";
}

}  // namespace nimbrel
