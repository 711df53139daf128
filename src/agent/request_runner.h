// Carries out one request as nimbrel would on this computer: the request
// becomes nimbrel's own words, run through nimbrel's own commands, so that
// the checks, repeats, verifying search, output and exit status are those of
// a local run, with this computer's addresses as the PC's own.
#pragma once

#include <string>
#include <vector>

#include "remote/messages.h"

namespace nimbrel::agent {

// nimbrel's words for the request; `plan_path` stands for an apply's plan.
std::vector<std::string> CommandWords(const remote::Request& request, const std::string& plan_path);

// Runs it; the plan of an apply is written to a private file in
// `scratch_directory` for the run.
remote::Response RunRequest(const remote::Request& request, const std::string& scratch_directory);

}  // namespace nimbrel::agent
