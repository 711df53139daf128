// Text on its way between the command line, the stations and a terminal.
// The conversions, escapes and quoting themselves are the core's
// (core/text/text_bytes.h).
#pragma once

#include <string>
#include <string_view>

#include "core/text/text_bytes.h"

namespace nimbrel::cli {

// How much of Unicode the terminal that standard output goes to can show.
enum class TerminalCharset { ascii, utf8 };

// Called once at start: the charset that standard output takes. POSIX: UTF-8
// where the locale (LC_ALL, LC_CTYPE, LANG) says so, otherwise ASCII.
// Windows: a console is switched to UTF-8 until the program ends, and a file
// or pipe takes UTF-8 as the rest of the output does.
TerminalCharset PrepareTerminal();

// UTF-8 text fit for the terminal: printable characters as they are, '\' as
// "\\", and every other byte (controls, malformed UTF-8, and on an ASCII
// terminal anything past ASCII) as \xNN, as EscapeBytes writes it.
std::string TerminalText(std::string_view utf8, TerminalCharset charset);

}  // namespace nimbrel::cli
