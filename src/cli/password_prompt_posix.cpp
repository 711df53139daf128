// A hidden line from the terminal on Linux: echo off with termios while it
// is read (password_prompt.h).
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "cli/password_prompt.h"

namespace nimbrel::cli {

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> AskHiddenLine(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  termios before{};
  const bool hidden = ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (hidden) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (hidden) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  if (!read) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace nimbrel::cli
