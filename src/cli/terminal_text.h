// Text on its way between the command line, the stations and a terminal.
// The conversions and hex forms themselves are the core's (core/text_bytes.h).
#pragma once

#include <string>
#include <string_view>

#include "core/text_bytes.h"

namespace nimbrel::cli {

// Bytes fit for a terminal: printable ASCII as it is, '\' as "\\", every
// other byte as \xNN. Nothing the terminal could act on gets through.
std::string EscapeBytes(std::string_view bytes);

// Text from a file or a station between double quotes, escaped as
// EscapeBytes does; past its first 64 bytes only its length is told, so a
// stray binary file does not flood the terminal.
std::string QuotedBytes(std::string_view bytes);

// A message whose line breaks may be "\r\n" (the core's, on Windows) with
// "\n" alone, for a text stream that writes the platform's own line end.
std::string WithLineFeeds(std::string_view text);

}  // namespace nimbrel::cli
