// The broker's topic names for sites, agents and their stations, versioned
// so that a later layout can live beside this one:
//   nimbrel/v1/SITE/agent              the agent's retained status (its last will sets it offline)
//   nimbrel/v1/SITE/agent/seen         when the agent was last heard, retained
//   nimbrel/v1/SITE/stations/MAC       one retained message per station
//   nimbrel/v1/SITE/requests           requests to the agent
//   nimbrel/v1/SITE/responses/CLIENT   the answers, on each requester's own topic
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel::remote {

inline constexpr std::string_view topic_root = "nimbrel/v1/";
inline constexpr std::size_t longest_site_name = 64;

// 1 to 64 of A-Z, a-z, 0-9, '_' and '-': never a topic's wildcard or level separator.
bool IsSiteName(std::string_view name);

// Why a site name cannot be used, as a sentence; empty when it can.
std::string SiteNameProblem(std::string_view name);

std::string AgentTopic(std::string_view site);
std::string AgentSeenTopic(std::string_view site);
std::string StationTopic(std::string_view site, std::string_view mac_text);
std::string StationsFilter(std::string_view site);  // every station of the site
std::string RequestsTopic(std::string_view site);
std::string ResponsesPrefix(std::string_view site);  // ends in '/'
std::string ResponseTopic(std::string_view site, std::string_view client_id);

// Every site's agent status, for a list of sites.
inline constexpr std::string_view all_agents_filter = "nimbrel/v1/+/agent";

// The site a topic of ours belongs to, when it is one.
std::optional<std::string> SiteOfTopic(std::string_view topic);

}  // namespace nimbrel::remote
