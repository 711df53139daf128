// The JSON of requests, answers, agent status and station records (messages.h).
#include "remote/messages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>

#include "remote/utc_time.h"

namespace nimbrel::remote {

namespace {

using Json = nlohmann::ordered_json;

// Wire names of each RequestKind, used both by EncodeRequest and to look up the name DecodeRequest
// reads. A kind without a row here encodes as an empty name and is never decoded.
constexpr std::pair<RequestKind, std::string_view> kind_names[] = {{RequestKind::search, "search"},
                                                                   {RequestKind::configure, "configure"},
                                                                   {RequestKind::command, "command"},
                                                                   {RequestKind::apply, "apply"}};
// Wire names of each SearchReport, used the same way as kind_names.
constexpr std::pair<SearchReport, std::string_view> report_names[] = {{SearchReport::table, "table"},
                                                                      {SearchReport::json, "json"},
                                                                      {SearchReport::csv, "csv"},
                                                                      {SearchReport::check, "check"},
                                                                      {SearchReport::check_json, "check-json"}};

template <typename Enum, std::size_t N>
std::string_view NameOf(const std::pair<Enum, std::string_view> (&names)[N], Enum value) {
  for (const auto& [known, name] : names)
    if (known == value) return name;
  return {};
}

std::string Dump(const Json& value) {
  // ASCII only, as the rest of nimbrel's JSON.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Parses without throwing; a value that is no JSON object is discarded.
std::optional<Json> ParseObject(std::string_view bytes) {
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Accepts only bytes 0x20 to 0x7E. An empty text passes, so callers that need a value check
// emptiness themselves.
bool PrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Reads the optional member `key` into `into` when it has the right type;
// otherwise says why.
class Reader {
 public:
  // Every reader method leaves the target unchanged when the key is absent; String, Bool, Int and
  // Number also leave it unchanged on a fault. Only the first fault is kept, so the message names
  // the earliest problem.
  explicit Reader(const Json& object) : object_(object) {}

  void String(const char* key, std::string& into, std::size_t longest = largest_request) {
    const auto found = object_.find(key);
    if (found == object_.end()) return;
    if (!found->is_string()) return Fault(std::string("\"") + key + "\" must be a string");
    const auto& text = found->get_ref<const std::string&>();
    if (text.size() > longest) return Fault(std::string("\"") + key + "\" is too long");
    into = text;
  }
  void OptionalString(const char* key, std::optional<std::string>& into) {
    if (!object_.contains(key) || object_.at(key).is_null()) return;
    std::string text;
    String(key, text, 64);
    into = text;
  }
  void Bool(const char* key, bool& into) {
    const auto found = object_.find(key);
    if (found == object_.end()) return;
    if (!found->is_boolean()) return Fault(std::string("\"") + key + "\" must be true or false");
    into = found->get<bool>();
  }
  // The value is compared as a 64-bit integer before narrowing, so 100000 for a range of 250 to
  // 60000 is refused rather than cut. A number with a fraction, such as 5.5, is not an integer and
  // is refused too.
  void Int(const char* key, int& into, int lowest, int highest) {
    const auto found = object_.find(key);
    if (found == object_.end()) return;
    if (!found->is_number_integer() || found->get<std::int64_t>() < lowest || found->get<std::int64_t>() > highest)
      return Fault(std::string("\"") + key + "\" must be a whole number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest));
    into = static_cast<int>(found->get<std::int64_t>());
  }
  void Number(const char* key, double& into, double lowest, double highest) {
    const auto found = object_.find(key);
    if (found == object_.end()) return;
    // Integers are accepted as well. The message prints the bounds with six decimals, as
    // std::to_string does, such as "0.001000 to 3600.000000".
    const double value = found->is_number() ? found->get<double>() : std::nan("");
    if (!(value >= lowest && value <= highest))  // NaN fails too
      return Fault(std::string("\"") + key + "\" must be a number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest));
    into = value;
  }
  // Allows at most 64 items of at most 64 characters each. Reading stops at the first bad item,
  // with the items before it already appended.
  void Strings(const char* key, std::vector<std::string>& into) {
    const auto found = object_.find(key);
    if (found == object_.end()) return;
    if (!found->is_array() || found->size() > 64) return Fault(std::string("\"") + key + "\" must be a short list");
    for (const auto& item : *found) {
      if (!item.is_string() || item.get<std::string>().size() > 64)
        return Fault(std::string("\"") + key + "\" must list short strings");
      into.push_back(item.get<std::string>());
    }
  }
  bool Has(const char* key) const { return object_.contains(key); }
  void Fault(std::string why) {
    if (why_.empty()) why_ = std::move(why);
  }
  const std::string& why() const { return why_; }

 private:
  const Json& object_;
  std::string why_;
};

}  // namespace

// ordered_json keeps insertion order, so "v", "id" and "kind" come first. Search parameters are
// written for every kind, since DecodeRequest reads and range-checks them for every kind.
// "expires", "interfaces", "plan_name" and the configure settings appear only when set.
std::string EncodeRequest(const Request& request) {
  Json value{{"v", message_version}, {"id", request.id}, {"kind", NameOf(kind_names, request.kind)}};
  if (!request.expires.empty()) value["expires"] = request.expires;
  const auto search_fields = [&] {
    value["wait_ms"] = request.search.wait_ms;
    value["deadline_s"] = request.search.deadline_seconds;
    value["rounds"] = request.search.rounds;
    if (!request.search.interfaces.empty()) value["interfaces"] = request.search.interfaces;
  };
  search_fields();
  switch (request.kind) {
    case RequestKind::search:
      value["report"] = NameOf(report_names, request.report);
      break;
    case RequestKind::configure:
      value["mac"] = request.mac;
      for (const auto& [key, setting] : {std::pair{"ip", &request.ip}, std::pair{"gateway", &request.gateway},
                                         std::pair{"netmask", &request.netmask}, std::pair{"dns", &request.dns}})
        if (*setting) value[key] = **setting;
      value["verify"] = request.verify;
      break;
    case RequestKind::command:
      value["mac"] = request.mac;
      value["command"] = request.command;
      value["show_answer"] = request.show_answer;
      break;
    case RequestKind::apply:
      value["plan"] = request.plan;
      if (!request.plan_name.empty()) value["plan_name"] = request.plan_name;
      value["dry_run"] = request.dry_run;
      value["json"] = request.json;
      break;
  }
  return Dump(value);
}

// Checks run in a fixed order: size, JSON object, id, version, kind, then the kind's fields. The
// id is read before any other field so that every later problem carries it back to the waiting
// client.
std::variant<Request, RequestProblem> DecodeRequest(std::string_view bytes) {
  if (bytes.size() > largest_request)
    return RequestProblem{{}, "The request is " + std::to_string(bytes.size()) + " bytes long; at most " +
                                  std::to_string(largest_request) + " are read."};
  const auto object = ParseObject(bytes);
  if (!object) return RequestProblem{{}, "The request is not a JSON object."};
  Request request;
  Reader read(*object);
  read.String("id", request.id, longest_request_id);
  // An id that is not printable ASCII is never echoed back; the problem carries an empty id
  // instead.
  const std::string id = PrintableAscii(request.id) ? request.id : std::string();
  const auto problem = [&](std::string why) { return RequestProblem{id, std::move(why)}; };
  // A fault on the id (not a string, or longer than 64) is reported before the version is looked
  // at.
  if (!read.why().empty()) return problem("The request's " + read.why() + ".");
  if (request.id.empty() || !PrintableAscii(request.id))
    return problem("The request has no \"id\" of 1 to 64 printable ASCII characters.");
  int version = 0;
  // A missing "v" leaves 0, which differs from message_version and is reported as version 0.
  read.Int("v", version, 0, 1'000'000);
  if (version != message_version)
    return problem("The request is of version " + std::to_string(version) + "; this agent reads version " +
                   std::to_string(message_version) + ".");
  std::string kind;
  read.String("kind", kind, 32);
  const auto known = std::find_if(std::begin(kind_names), std::end(kind_names),
                                  [&](const auto& pair) { return pair.second == kind; });
  if (known == std::end(kind_names))
    return problem("The request's kind \"" + kind.substr(0, 32) +
                   "\" is unknown; the kinds are search, configure, command and apply.");
  request.kind = known->first;
  read.String("expires", request.expires, 32);
  // An unreadable expiry is recorded but decoding goes on; it surfaces at the final check after
  // all fields are read.
  if (!request.expires.empty() && !ParseIsoTime(request.expires))
    read.Fault("\"expires\" must be a UTC time such as 2026-12-13T18:20:05Z");

  // The ranges are wait 250 to 60000 ms, deadline 0.001 to 3600 s and rounds 1 to 10. Absent ones
  // keep the SearchParameters defaults of 250, 10 and 3.
  read.Int("wait_ms", request.search.wait_ms, 250, 60'000);
  read.Number("deadline_s", request.search.deadline_seconds, 0.001, 3600);
  read.Int("rounds", request.search.rounds, 1, 10);
  read.Strings("interfaces", request.search.interfaces);
  switch (request.kind) {
    case RequestKind::search: {
      // An absent "report" means json; an unknown name is a fault and leaves the default.
      std::string report = "json";
      read.String("report", report, 32);
      const auto named = std::find_if(std::begin(report_names), std::end(report_names),
                                      [&](const auto& pair) { return pair.second == report; });
      if (named == std::end(report_names)) read.Fault("\"report\" must be table, json, csv, check or check-json");
      else request.report = named->first;
      break;
    }
    case RequestKind::configure:
      read.String("mac", request.mac, 64);
      read.OptionalString("ip", request.ip);
      read.OptionalString("gateway", request.gateway);
      read.OptionalString("netmask", request.netmask);
      read.OptionalString("dns", request.dns);
      read.Bool("verify", request.verify);
      // A configure request without a non-empty "mac" is refused.
      if (request.mac.empty()) read.Fault("\"mac\" is missing");
      break;
    case RequestKind::command:
      read.String("mac", request.mac, 64);
      read.String("command", request.command, 64);
      read.Bool("show_answer", request.show_answer);
      // An absent mac is reported first; only with a mac is the command checked for exactly four
      // printable characters, so "ab" or "abcde" is refused.
      if (request.mac.empty()) read.Fault("\"mac\" is missing");
      else if (request.command.size() != 4 || !PrintableAscii(request.command))
        read.Fault("\"command\" must be exactly four printable ASCII characters");
      break;
    case RequestKind::apply:
      // "plan" may be as long as a whole request. Its presence is tested with Has, so an empty
      // plan string is accepted while a missing one is not.
      read.String("plan", request.plan);
      read.String("plan_name", request.plan_name, 256);
      read.Bool("dry_run", request.dry_run);
      read.Bool("json", request.json);
      if (!read.Has("plan")) read.Fault("\"plan\" is missing");
      break;
  }
  if (!read.why().empty()) return problem("The request's " + read.why() + ".");
  return request;
}

// A refusal replaces exit, out and err. "repeated" is written only when true, and decoding treats
// its absence as false.
std::string EncodeResponse(const Response& response) {
  Json value{{"v", message_version}, {"id", response.id}};
  if (response.refused) {
    value["refused"] = *response.refused;
  } else {
    value["exit"] = response.exit_status;
    value["out"] = response.out;
    value["err"] = response.err;
  }
  if (response.repeated) value["repeated"] = true;
  return Dump(value);
}

// Absent fields keep Response's defaults, and out and err may be up to 16 MiB each. "refused" is
// taken only when it is a string; any other value is ignored rather than reported.
std::variant<Response, std::string> DecodeResponse(std::string_view bytes) {
  const auto object = ParseObject(bytes);
  if (!object) return std::string("The agent's answer is not a JSON object.");
  Response response;
  Reader read(*object);
  read.String("id", response.id, longest_request_id);
  read.Int("exit", response.exit_status, 0, 255);
  read.String("out", response.out, 16 * 1024 * 1024);
  read.String("err", response.err, 16 * 1024 * 1024);
  if (object->contains("refused") && object->at("refused").is_string())
    response.refused = object->at("refused").get<std::string>();
  read.Bool("repeated", response.repeated);
  if (!read.why().empty()) return "The agent's answer's " + read.why() + ".";
  return response;
}

std::string EncodeAgentStatus(const AgentStatus& status) {
  Json adapters = Json::array();
  for (const auto& adapter : status.adapters) adapters.push_back({{"name", adapter.name}, {"address", adapter.address}});
  return Dump({{"v", message_version},
               {"online", status.online},
               {"version", status.version},
               {"since", status.since},
               {"last_search", status.last_search},
               {"count", status.station_count},
               {"adapters", adapters}});
}

std::variant<AgentStatus, std::string> DecodeAgentStatus(std::string_view bytes) {
  const auto object = ParseObject(bytes);
  if (!object) return std::string("The agent's status is not a JSON object.");
  AgentStatus status;
  Reader read(*object);
  read.Bool("online", status.online);
  read.String("version", status.version, 64);
  read.String("since", status.since, 64);
  read.String("last_search", status.last_search, 64);
  int count = 0;
  // Reads the count through int with a cap of 1,000,000, so a negative or larger count is a fault
  // before the cast to size_t.
  read.Int("count", count, 0, 1'000'000);
  status.station_count = static_cast<std::size_t>(count);
  // Entries that are not objects are skipped. Each adapter has its own Reader whose faults are not
  // checked, so a name or address of the wrong type or over its limit is left empty and the
  // adapter is still kept.
  if (const auto adapters = object->find("adapters"); adapters != object->end() && adapters->is_array()) {
    for (const auto& adapter : *adapters) {
      if (!adapter.is_object()) continue;
      AgentAdapter read_adapter;
      Reader fields(adapter);
      fields.String("name", read_adapter.name, 256);
      fields.String("address", read_adapter.address, 64);
      status.adapters.push_back(read_adapter);
    }
  }
  if (!read.why().empty()) return "The agent's status's " + read.why() + ".";
  return status;
}

// Parses station_json again and adds the record's fields to it, overwriting any keys of the same
// names. Text that is not a JSON object starts an empty one, and a missing label is written as
// null.
std::string EncodeStationRecord(const StationRecord& record) {
  Json value = Json::parse(record.station_json, nullptr, false);
  if (!value.is_object()) value = Json::object();
  value["first_seen"] = record.first_seen;
  value["last_seen"] = record.last_seen;
  value["rounds_answered"] = record.rounds_answered;
  value["rounds"] = record.rounds;
  value["label"] = record.label ? Json(*record.label) : Json(nullptr);
  return Dump(value);
}

std::variant<StationRecord, std::string> DecodeStationRecord(std::string_view bytes) {
  auto object = ParseObject(bytes);
  if (!object) return std::string("A station's record is not a JSON object.");
  StationRecord record;
  Reader read(*object);
  read.String("first_seen", record.first_seen, 64);
  read.String("last_seen", record.last_seen, 64);
  read.Int("rounds_answered", record.rounds_answered, 0, 1000);
  read.Int("rounds", record.rounds, 0, 1000);
  read.OptionalString("label", record.label);
  if (!read.why().empty()) return "A station's record's " + read.why() + ".";
  for (const char* key : {"first_seen", "last_seen", "rounds_answered", "rounds", "label"}) object->erase(key);
  record.station_json = Dump(*object);
  return record;
}

std::string IsoTime(std::int64_t unix_seconds) {
  const std::tm utc = UtcCalendar(unix_seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::int64_t UnixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Reads at most 32 characters. Each field takes up to its width in digits, and the character after
// the seconds must be 'Z', so "2026-12-13T18:20:05Z" parses while a text ending "+00:00" does not.
// Characters after the Z are not checked.
std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char z = 0;
  const std::string copy(text.substr(0, 32));
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &z) != 7 ||
      z != 'Z')
    return std::nullopt;
  std::tm utc{};
  // std::tm counts years from 1900 and months from 0, so for that example tm_year is 126 and
  // tm_mon is 11.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return UtcSeconds(utc);
}

}  // namespace nimbrel::remote
