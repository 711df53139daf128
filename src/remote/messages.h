// What clients and agents say to each other through the broker, as JSON:
// the requests a client sends a site's agent, the agent's answers, its
// status and its stations. The decoders take any bytes and return the
// message or, in a sentence, why it cannot be used; they never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nimbrel::remote {

inline constexpr int message_version = 1;
// A request larger than this is answered with why, never read.
inline constexpr std::size_t largest_request = 64 * 1024;
inline constexpr std::size_t longest_request_id = 64;
// A request's message expiry, unless one is given.
inline constexpr std::uint32_t default_request_expiry_seconds = 60;

enum class RequestKind { search, configure, command, apply };

// How a search's stations are written back: as nimbrel discover writes them
// (table, json, csv), or as nimbrel check reports them (check, check-json).
enum class SearchReport { table, json, csv, check, check_json };

struct SearchParameters {
  int wait_ms = 250;
  double deadline_seconds = 10;
  int rounds = 3;
  std::vector<std::string> interfaces;  // the agent's adapters, by name; none: every one
};

struct Request {
  std::string id;  // 1 to 64 printable ASCII characters, unique per request
  RequestKind kind = RequestKind::search;
  // When the client stops waiting, UTC ISO 8601; empty: never. The broker
  // drops a request it holds past its expiry, and the agent refuses one it
  // reads later, such as after it was stopped with the request on its way.
  std::string expires;
  SearchParameters search;
  SearchReport report = SearchReport::json;  // search
  std::string mac;                           // configure, command: as the user wrote it
  std::optional<std::string> ip, gateway, netmask, dns;  // configure: the settings given
  bool verify = false;                                   // configure
  std::string command;                                   // command: four printable ASCII characters
  bool show_answer = false;                              // command
  std::string plan;                                      // apply: the plan's text
  std::string plan_name;                                 // apply: what the client calls it, such as site.csv
  bool dry_run = false;                                  // apply
  bool json = false;                                     // apply: the report as JSON
};

// A request that cannot be used: why, and its id when one could be read, so
// that the answer reaches the client waiting for it.
struct RequestProblem {
  std::string id;
  std::string why;
};

std::string EncodeRequest(const Request& request);
std::variant<Request, RequestProblem> DecodeRequest(std::string_view bytes);

// The answer to one request: what nimbrel would have written and its exit
// status, or (refused) why the request was not carried out.
struct Response {
  std::string id;
  int exit_status = 0;
  std::string out;
  std::string err;
  std::optional<std::string> refused;
  bool repeated = false;  // answered from the record of an earlier delivery
};

std::string EncodeResponse(const Response& response);
std::variant<Response, std::string> DecodeResponse(std::string_view bytes);

struct AgentAdapter {
  std::string name;
  std::string address;  // "192.168.50.2/24"
};

// The agent's retained status; its last will is the same with online false.
struct AgentStatus {
  bool online = false;
  std::string version;
  std::string since;        // when it came online or went offline, UTC ISO 8601; empty when not known
  std::string last_search;  // UTC ISO 8601, empty before the first
  std::size_t station_count = 0;
  std::vector<AgentAdapter> adapters;
};

std::string EncodeAgentStatus(const AgentStatus& status);
std::variant<AgentStatus, std::string> DecodeAgentStatus(std::string_view bytes);

// A station as the agent last saw it: the fields of discover --json
// (station, a JSON object) plus the agent's own record of it.
struct StationRecord {
  std::string station_json;  // {"id", "ip", "gateway", "netmask", "dns", "mac", "adapter", "notes"}
  std::string first_seen;
  std::string last_seen;
  int rounds_answered = 0;  // in the last search
  int rounds = 0;           // sent in the last search
  std::optional<std::string> label;
};

std::string EncodeStationRecord(const StationRecord& record);
std::variant<StationRecord, std::string> DecodeStationRecord(std::string_view bytes);

// UTC time as "2026-12-13T18:20:05Z".
std::string IsoTime(std::int64_t unix_seconds);
std::int64_t UnixNow();
// The seconds of an IsoTime text, when it is one.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

}  // namespace nimbrel::remote
