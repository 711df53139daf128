// A hidden line from the console on Windows: echo off with the console's
// input mode while it is read, as UTF-16 turned into UTF-8
// (password_prompt.h).
#include <windows.h>

#include <iostream>

#include "cli/password_prompt.h"

namespace nimbrel::cli {

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// Turns echo off in the console's input mode and restores the old mode after reading; without a
// console, GetConsoleMode fails and nullopt comes back before anything is read. Characters are
// read one at a time up to '\n', and '\r' is dropped. End of input with nothing typed gives
// nullopt, and a line cut off by end of input is returned as typed.
std::optional<std::string> AskHiddenLine(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD before = 0;
  if (!::GetConsoleMode(input, &before)) return std::nullopt;
  ::SetConsoleMode(input, before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::wstring line;
  bool ended = false;
  for (wchar_t character = 0;;) {
    DWORD count = 0;
    if (!::ReadConsoleW(input, &character, 1, &count, nullptr) || count == 0) {
      ended = line.empty();
      break;
    }
    if (character == L'\n') break;
    if (character != L'\r') line += character;
  }
  ::SetConsoleMode(input, before);
  // With echo off, the user's Enter was not shown, so this newline moves past the prompt.
  std::cerr << '\n';
  if (ended) return std::nullopt;
  if (line.empty()) return std::string();
  // The first call passes a null buffer and only measures the UTF-8 length; the second call fills
  // the buffer.
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), length, nullptr,
                          nullptr);
  return utf8;
}

}  // namespace nimbrel::cli
