// A password typed on the terminal without showing it (password_prompt_posix,
// password_prompt_win): only when the user asked for it and standard input
// is a terminal, so that nimbrel in a script never waits for a person.
#pragma once

#include <optional>
#include <string>

namespace nimbrel::cli {

bool StandardInputIsTerminal();

// Writes the prompt to standard error and reads one line with echo off;
// none at the end of the input.
std::optional<std::string> AskHiddenLine(const std::string& prompt);

}  // namespace nimbrel::cli
