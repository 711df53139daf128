// What the simulator needs from the operating system beyond the core's UDP
// endpoint, one file per platform: stopping on request (SIGTERM or SIGINT;
// Ctrl+C or Ctrl+Break on Windows), line feeds on output, and replacing a
// file in one step.
#pragma once

#include <string>

namespace nimbrel::sim {

// Call once, before the first wait. Waits are cut into short slices that
// look at StopRequested() in between.
void InstallStopHandlers();
bool StopRequested();

// Output lines end in a line feed alone on every platform.
void UseLineFeeds();

// Renames `from` to `to`, replacing `to` if it exists; false on failure.
bool RenameReplacing(const std::string& from, const std::string& to);

}  // namespace nimbrel::sim
