// Carries out one request as nimbrel would on this computer: the request
// becomes nimbrel's own words, run through nimbrel's own commands, so that
// the checks, repeats, verifying search, output and exit status are those of
// a local run, with this computer's addresses as the PC's own.
#pragma once

#include <string>
#include <vector>

#include "remote/messages.h"

namespace nimbrel::agent {

// nimbrel's words for the request; an apply's plan stands as "-".
std::vector<std::string> CommandWords(const remote::Request& request);

// Runs it; an apply's plan is handed over as the text it came with, under
// the name the client gave it.
remote::Response RunRequest(const remote::Request& request);

}  // namespace nimbrel::agent
