// The station list as CSV: what `nimbrel discover --csv` writes and the
// window's "Save list..." saves, byte for byte the same.
#pragma once

#include <string>
#include <vector>

#include "core/protocol/messages.h"

namespace nimbrel {

// The station list as `nimbrel discover --csv` writes it and the window
// saves it: the header row id,ip,gateway,netmask,dns,mac,adapter, then one
// record for each station in order; the identifier's bytes escaped as
// EscapeBytes does, the adapter as `heard_on` says it (one for each
// station, or none). When some station has a label (`labels`, one for each
// station, or none), a column label follows mac, guarded as every field is;
// a list without labels is written as it always was.
std::string StationsCsv(const std::vector<Announcement>& stations, const std::vector<std::string>& heard_on,
                        const std::vector<std::string>& labels = {});

// Whether any of `labels` is not empty: the label column is written.
bool AnyLabel(const std::vector<std::string>& labels);

}  // namespace nimbrel
