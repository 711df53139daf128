// The broker's topic names (topics.h).
#include "remote/topics.h"

#include <algorithm>

namespace nimbrel::remote {

namespace {

// Joins the root, the site, a slash and the rest without checking either part: SiteTopic("home",
// "agent") gives "nimbrel/v1/home/agent".
std::string SiteTopic(std::string_view site, std::string_view rest) {
  std::string topic(topic_root);
  topic.append(site);
  topic += '/';
  topic.append(rest);
  return topic;
}

}  // namespace

bool IsSiteName(std::string_view name) {
  // The character ranges are spelled out rather than taken from the C library's classification, so
  // the answer does not depend on the locale; an empty name or one of 65 characters fails.
  return !name.empty() && name.size() <= longest_site_name && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string SiteNameProblem(std::string_view name) {
  if (IsSiteName(name)) return {};
  // Only the first 80 characters are quoted, so a very long argument still gives a message of
  // bounded length.
  return "'" + std::string(name.substr(0, 80)) +
         "' is not a site name: a site name is 1 to 64 of the letters A-Z and a-z, the digits, '_' and '-'.";
}

std::string AgentTopic(std::string_view site) { return SiteTopic(site, "agent"); }
std::string AgentSeenTopic(std::string_view site) { return SiteTopic(site, "agent/seen"); }
std::string StationTopic(std::string_view site, std::string_view mac_text) {
  return SiteTopic(site, "stations/" + std::string(mac_text));
}
std::string StationsFilter(std::string_view site) { return SiteTopic(site, "stations/+"); }
std::string RequestsTopic(std::string_view site) { return SiteTopic(site, "requests"); }
std::string ResponsesPrefix(std::string_view site) { return SiteTopic(site, "responses/"); }
std::string ResponseTopic(std::string_view site, std::string_view client_id) {
  return ResponsesPrefix(site) + std::string(client_id);
}

std::optional<std::string> SiteOfTopic(std::string_view topic) {
  if (!topic.starts_with(topic_root)) return std::nullopt;
  topic.remove_prefix(topic_root.size());
  // A topic with no further level still yields its site: "nimbrel/v1/home" gives "home", while
  // "nimbrel/v1/+/agent" fails the site-name test and gives nullopt.
  const std::string_view site = topic.substr(0, topic.find('/'));
  if (!IsSiteName(site)) return std::nullopt;
  return std::string(site);
}

}  // namespace nimbrel::remote
