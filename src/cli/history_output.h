// What nimbrel writes of the memory: the events of `history` and of
// `discover --changes`, as a table or as JSON.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "core/text/address_text.h"
#include "store/store.h"

namespace nimbrel::cli {

// Columns Time, MAC Addr, Label, Event; or JSON objects with time, mac,
// label, event (its kind: new, changed, gone, back, shared, reused,
// request), text, here, other, before and after (each an object of id, ip,
// gateway, netmask, dns, or null). `labels` gives each MAC's label.
void WriteEvents(std::ostream& out, const std::vector<store::StationEvent>& events,
                 const std::map<MacBytes, std::string>& labels, bool json, TerminalCharset terminal);

}  // namespace nimbrel::cli
