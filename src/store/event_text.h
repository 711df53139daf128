// The store's events and times as text, for nimbrel's history and the
// window alike: one name for each kind and one sentence for each event.
#pragma once

#include <string>

#include "store/store.h"

namespace nimbrel::store {

// "new", "changed", "gone", "back", "shared", "reused", "request".
std::string EventKindName(EventKind kind);

// One sentence, such as "Changed elsewhere: IP was 10.0.0.7, now 10.0.0.9."
// or "Address 10.0.0.7 shared with 00.1A.2B.3C.4D.5F.". UTF-8, the
// identifier's bytes escaped.
std::string DescribeEvent(const StationEvent& event);

// "2026-12-13T14:03:07Z".
std::string TimeText(Clock::time_point at);

}  // namespace nimbrel::store
