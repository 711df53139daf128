// `nimbrel apply`: re-address many stations from one plan, then report per
// row what happened.
#pragma once

#include <ostream>

#include "cli/command_line.h"

namespace nimbrel::cli {

// The report on `out`, faults and warnings on `err`; returns the exit status.
// A network failure after the plan was checked is reported with the rows so
// far, not thrown.
int RunApply(const ApplyCommand& command, std::ostream& out, std::ostream& err);

}  // namespace nimbrel::cli
