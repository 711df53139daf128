// The labels the memory of the site keeps for the listed stations, read
// when the list is saved, so that the saved list reads byte for byte as
// `nimbrel discover --csv` writes it.
#pragma once

#include <string>
#include <vector>

#include "core/protocol/messages.h"

namespace nimbrel::app {

// One label for each station, "" where none is kept. A memory that cannot be
// read is told in a warning box, and every label is then "".
std::vector<std::string> StoredLabels(const std::vector<Announcement>& stations);

}  // namespace nimbrel::app
