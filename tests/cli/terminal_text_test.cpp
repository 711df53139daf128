// Tests of how text is shown on a terminal: what it can show, and escapes.
#include <gtest/gtest.h>

#include <string>

#include "cli/terminal_text.h"

namespace nimbrel::cli {
namespace {

TEST(CliTerminalText, ShowsWhatTheTerminalCanAndEscapesTheRest) {
  const struct {
    std::string text;
    std::string on_utf8;
    std::string on_ascii;
  } cases[] = {
      {"eth0", "eth0", "eth0"},
      {"Verbindung \xC3\xBC \xE2\x84\x96", "Verbindung \xC3\xBC \xE2\x84\x96", "Verbindung \\xC3\\xBC \\xE2\\x84\\x96"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"red\x1B[31m\x7F", "red\\x1B[31m\\x7F", "red\\x1B[31m\\x7F"},
      {"c1 \xC2\x85", "c1 \\xC2\\x85", "c1 \\xC2\\x85"},                      // U+0085, a C1 control
      {"bad \xFF\xC3", "bad \\xFF\\xC3", "bad \\xFF\\xC3"},                   // malformed and cut short
      {"long \xE0\x80\xAF", "long \\xE0\\x80\\xAF", "long \\xE0\\x80\\xAF"},  // an overlong '/'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalText(c.text, TerminalCharset::utf8), c.on_utf8) << c.text;
    EXPECT_EQ(TerminalText(c.text, TerminalCharset::ascii), c.on_ascii) << c.text;
  }
}

}  // namespace
}  // namespace nimbrel::cli
