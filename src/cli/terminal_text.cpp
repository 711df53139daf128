// Text between the command line, the stations and a terminal
// (terminal_text.h).
#include "cli/terminal_text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel::cli {

std::string TerminalText(std::string_view utf8, TerminalCharset charset) {
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::size_t start = at;
    const std::optional<char32_t> c = NextUtf8CodePoint(utf8, at);
    const bool control = c && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F));  // C0, DEL and C1: a terminal acts on them
    const bool shown = c && !control && (*c < 0x80 || charset == TerminalCharset::utf8);
    if (shown && *c == '\\') {
      out += "\\\\";
    } else if (shown) {
      out += utf8.substr(start, at - start);
    } else {
      for (std::size_t i = start; i < at; ++i) AppendByteEscape(out, static_cast<std::uint8_t>(utf8[i]));
    }
  }
  return out;
}

}  // namespace nimbrel::cli
