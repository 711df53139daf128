// A far site's stations as the main window lists them, on the exchange
// runner's thread: what the site's agent last published, at once, or a
// fresh search it runs on its segment, handed on as a search of this PC's
// hands on its answers.
#pragma once

#include <functional>
#include <stop_token>

#include "far_site.h"
#include "first_search.h"

namespace nimbrel::app {

// Told on the runner's thread what the broker holds of the site's agent.
using AgentHeard = std::function<void(const remote::SiteSummary& agent, bool known)>;

// `retained`: the stations the agent last published; otherwise a new
// search. Ends the feed with the failure, in the window's words, when the
// site cannot be reached or its agent is offline.
void RunSiteSearch(SearchFeed& feed, const FarSite& site, bool retained, const std::stop_token& stop,
                   const AgentHeard& heard);

}  // namespace nimbrel::app
