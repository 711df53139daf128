// nimbrel's commands on a far site: sent through an MQTT broker to the
// site's agent, which runs them as nimbrel would there; what it wrote and its
// exit status come back and are passed on. Also the list of sites and the
// stations an agent last published.
#pragma once

#include <ostream>

#include "cli/command_line.h"
#include "remote/messages.h"

namespace nimbrel::cli {

// True when the command goes to a far site (--broker, or sites).
bool IsRemote(const Command& command);

// The request a command sends; for apply, `plan_text` is the plan read here.
remote::Request RequestFor(const Command& command, const std::string& plan_text = {});

// Runs it and returns the exit status: the agent's own, or exit_network
// with the failure's sentence on err when the site could not be reached,
// or exit_usage when a file named (password, plan) cannot be read.
int RunRemote(const Command& command, std::ostream& out, std::ostream& err);

}  // namespace nimbrel::cli
