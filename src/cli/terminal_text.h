// Text on its way between the command line, the stations and a terminal.
// The conversions, escapes and quoting themselves are the core's
// (core/text_bytes.h).
#pragma once

#include <string>
#include <string_view>

#include "core/text_bytes.h"

namespace nimbrel::cli {

// A message whose line breaks may be "\r\n" (the core's, on Windows) with
// "\n" alone, for a text stream that writes the platform's own line end.
std::string WithLineFeeds(std::string_view text);

}  // namespace nimbrel::cli
