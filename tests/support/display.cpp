#include "display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nimbrel::test {

pid_t StartDisplay() {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t display = ::fork();
  if (display < 0) return -1;
  if (display == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the runner, removing its lock file
    ::close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);  // its start-up chatter
    // -noreset: the server would restart, refusing connections meanwhile,
    // each time its last client leaves.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24",
             nullptr);
    ::_exit(127);
  }
  ::close(ready[1]);
  std::string number;
  char c = 0;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ready[0]);
  if (number.empty()) {
    ::kill(display, SIGTERM);
    ::waitpid(display, nullptr, 0);
    return -1;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return display;
}

void StopDisplay(pid_t display) {
  ::kill(display, SIGTERM);
  ::waitpid(display, nullptr, 0);
}

}  // namespace nimbrel::test
