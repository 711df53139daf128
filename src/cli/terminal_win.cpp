// The terminal on Windows: a console is switched to UTF-8 for the run and
// gets its own code page back at exit.
#include <windows.h>

#include <cstdlib>

#include "cli/terminal_text.h"

namespace nimbrel::cli {

namespace {

UINT console_code_page = 0;

void RestoreConsole() { ::SetConsoleOutputCP(console_code_page); }

}  // namespace

TerminalCharset PrepareTerminal() {
  DWORD mode = 0;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // A console shows what its code page says; it is the user's, so it gets
  // back its own when the program ends.
  if (output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode)) {
    console_code_page = ::GetConsoleOutputCP();
    if (console_code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsole);
  }
  return TerminalCharset::utf8;
}

}  // namespace nimbrel::cli
