// The terminal on Linux: its character set, from the locale.
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "cli/terminal_text.h"

namespace nimbrel::cli {

TerminalCharset PrepareTerminal() {
  // Only the character type is taken from the environment: numbers and
  // messages keep the C locale's forms.
  if (!std::setlocale(LC_CTYPE, "")) return TerminalCharset::ascii;
  return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0 ? TerminalCharset::utf8 : TerminalCharset::ascii;
}

}  // namespace nimbrel::cli
