// What the simulator does its own way on Linux: SIGINT and SIGTERM set its
// stop flag, and a rename replaces its target.
#include <signal.h>

#include <csignal>
#include <cstdio>

#include "platform.h"

namespace nimbrel::sim {

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void RequestStop(int) { stop_requested = 1; }

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;  // no SA_RESTART: a stop cuts a wait short
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

bool StopRequested() { return stop_requested != 0; }

void UseLineFeeds() {}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace nimbrel::sim
