// An X display of its own for programs that show windows in the private
// network: Xvfb, started inside it, since X's abstract socket is per network
// namespace and a display outside would not be reached the same way.
#pragma once

#include <sys/types.h>

namespace nimbrel::test {

// Starts Xvfb on a free display number, which it reports once it is ready,
// and points DISPLAY at it. Its process, or -1 when it did not start.
pid_t StartDisplay();

// Ends it with SIGTERM, so that it removes its lock file, and waits for it.
void StopDisplay(pid_t display);

}  // namespace nimbrel::test
