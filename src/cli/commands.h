// Runs one parsed command: the result on `out`, messages on `err`.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "cli/command_line.h"
#include "cli/terminal_text.h"
#include "core/net/errors.h"

namespace nimbrel::cli {

// Returns the exit status. Catches every failure and reports it on err: a
// NetworkError as exit_network, anything else as exit_other_failure; an
// adapter named that cannot broadcast is a UsageError, exit_usage. Text of
// the system's goes to out as `terminal` can show it.
int RunCommand(const Command& command, std::ostream& out, std::ostream& err,
               TerminalCharset terminal = TerminalCharset::ascii);

// The whole tool: the words after the program's name in, the exit status
// out. Output that could not be written is exit_other_failure as well.
int RunTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
            TerminalCharset terminal = TerminalCharset::ascii);

}  // namespace nimbrel::cli
