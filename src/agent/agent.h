// The agent's life: connects out to the broker (again, with back-off, when
// the connection ends), searches its segment every interval and publishes
// what it found and its own status, and answers the requests sent to its
// site, each at most once.
#pragma once

#include <atomic>

#include "agent/options.h"

namespace nimbrel::agent {

// Runs until `stop` is set; returns the exit status. Says what it does on
// standard error, one line an event.
int RunAgent(const AgentOptions& options, const std::atomic<bool>& stop);

}  // namespace nimbrel::agent
