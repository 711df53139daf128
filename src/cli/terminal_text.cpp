#include "cli/terminal_text.h"

#include <string>

namespace nimbrel::cli {

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendByteEscape(out, c);
    }
  }
  return out;
}

std::string QuotedBytes(std::string_view bytes) {
  constexpr std::size_t shown = 64;
  if (bytes.size() <= shown) return "\"" + EscapeBytes(bytes) + "\"";
  return "\"" + EscapeBytes(bytes.substr(0, shown)) + "\" (the first " + std::to_string(shown) + " of " +
         std::to_string(bytes.size()) + " bytes)";
}

std::string WithLineFeeds(std::string_view text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  return lines;
}

}  // namespace nimbrel::cli
