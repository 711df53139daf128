// The command line of nimbrel-sim (options.h).
#include "options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>

#include "core/protocol/address_validation.h"
#include "core/text/address_text.h"

namespace nimbrel::sim {

namespace {

constexpr std::uint32_t max_stations = 65535;  // k must fit the MAC's last two bytes
// One hour, the ceiling for --delay, --pause and --config-delay.
constexpr std::uint32_t max_milliseconds = 3'600'000;
constexpr std::size_t max_datagram = 65507;  // the largest UDP payload over IPv4
constexpr std::uint32_t max_flood = 1'000'000;

// Printed as is by --help; the ranges it names, such as 0 to 26 for --short-length and 0 to 1 for
// --loss, must stay in step with the bounds the setters below pass to their parsers.
constexpr std::string_view help_text = R"(Usage: nimbrel-sim [OPTION]...
Simulates Nimbrel weather stations on a UDP network. All stations share one
UDP socket bound to 0.0.0.0 on the device port, and answer the tool's search
and configuration requests. Prints "nimbrel-sim: ready" once the socket is
bound, and runs until SIGTERM or SIGINT, or for --duration seconds.
A value follows its option as the next word or after '=' (--flood=5).

Stations:
  --stations N          N generated stations (default 3 when no --station is
                        given). Station k (from 1): id "S" and k mod 1000 in
                        three digits, MAC 02.4E.42.00 and k in two bytes, IP
                        10.0.0.100 + k, gateway 10.0.0.1, mask 255.0.0.0, DNS
                        10.0.0.1. With --station, the generated ones follow
                        the explicit ones and are numbered on from them.
  --station ID,IP,GATEWAY,MASK,DNS,MAC
                        one explicit station (repeatable): ID exactly 4 ASCII
                        characters, addresses a.b.c.d (decimal, 0 to 255),
                        MAC six hex pairs separated by one of '.', ':' or '-'
                        throughout, as nimbrel reads them.

Files and network:
  --log FILE            every datagram received, one JSON line each
  --state FILE          the stations, rewritten after every change
  --duration SECONDS    stop after this long (a decimal number)
  --port PORT           device port to listen on (default 1444)
  --tool-port PORT      port answers go to (default 8444)
  --reply-to broadcast|sender
                        answers go to 255.255.255.255:TOOL-PORT (default), or
                        to the address and port the request came from

Answering a search (per request; the options combine):
  --delay MS            wait before the first datagram
  --pause MS            wait between datagrams (default 0: a burst)
  --extra-bytes N       append N bytes 0xEE to every announcement
  --twice               send each station's announcement twice in a row
  --oversize-after K    a 600-byte datagram of 0x4F after K announcements
  --empty-after K       an empty datagram after K announcements
  --short-after K       after K announcements, the first --short-length bytes
                        of the announcement of station (K mod N) + 1
  --short-length L      length of that short datagram, 0 to 26 (default 10)
  --flood N             then N more announcements, cycling over the stations,
                        with no pause
  --loss P              a lossy link, such as a busy Wi-Fi: each station
                        misses each request (search, configuration request or
                        command), and each answer it sends is lost, with
                        probability P, 0 to 1 (default 0). The log still
                        records every request that reached the socket.
  --seed S              the losses' random sequence: the same seed and the
                        same requests give the same losses (default 1)
  K counts the announcement datagrams of this answer so far and may be 0.
  When several odd datagrams fall on the same K they go out in the order
  oversize, empty, short; one whose K is never reached is not sent.

Answering a configuration request:
  --config-reply normal|none|lower|short
                        normal: "SETR" and bytes 4-25 of the new settings in
                        announcement layout (26 bytes); lower: "setr" and the
                        same; short: the 3 bytes "SET"; none: no reply
  --config-delay MS     wait before the reply (default 0)
  --config-silent MAC   the station with this MAC takes its settings and sends
                        no reply (repeatable)
  --config-deaf MAC     the station with this MAC ignores configuration
                        requests: it keeps its settings and sends no reply
                        (repeatable)

  --help                show this text and exit

Messages (UDP, addresses first octet first):
  search request        "SRCH" (53 52 43 48); more bytes are ignored
  announcement          26 bytes: 0-3 id, 4-7 gateway, 8-11 netmask, 12-15 ip,
                        16-21 MAC, 22-25 DNS
  configuration request at least 26 bytes: 0-3 "SETQ" (53 45 54 51), 4-7
                        gateway, 8-11 netmask, 12-15 ip, 16-21 MAC of the
                        station to configure, 22-25 DNS; the station with
                        that MAC takes the settings and replies
                        (--config-reply); other MACs are ignored
  command message       exactly 22 bytes, neither SRCH nor SETQ: 0-3 command,
                        4-7 gateway, 8-11 netmask, 12-15 ip, 16-21 MAC; the
                        station with that MAC records the command; no reply
  Stations sharing a MAC all act on it. Anything else is only logged.

Log file (--log), one line per datagram received, written at once:
  {"time":1700000000.123,"from":"192.168.1.10:8444","length":4,"hex":"53524348"}
  time: Unix seconds with milliseconds; hex: every byte, lower-case.

State file (--state), one line per station in station order, written at
start and after every change through FILE.tmp and a rename:
  {"id":"S001","mac":"02.4E.42.00.00.01","ip":"10.0.0.101","gateway":"10.0.0.1",
   "netmask":"255.0.0.0","dns":"10.0.0.1","commands":["52454254"]}
  (one line in the file) commands: the 4 command bytes in lower-case hex, in
  the order received. Id characters outside printable ASCII read \u00XX.

Exit status: 0 when stopped by signal or --duration, 1 when the socket or a
file cannot be used, 2 for a bad command line.
)";

// Either the parsed value or the sentence that says why the text was refused; AnyText and each
// Parse function below return one.
template <typename T>
using Parsed = std::variant<T, OptionProblem>;

// Nothing, or what is wrong with an option's value.
using Outcome = std::optional<OptionProblem>;

// Stores a value parsed, or tells what is wrong with it.
template <typename Target, typename T>
Outcome Set(Target& target, Parsed<T>&& parsed) {
  // A problem is handed back as is and the target keeps its old value, so a bad value never
  // half-sets an option; Target may be an optional of T, which the assignment fills.
  if (auto* problem = std::get_if<OptionProblem>(&parsed)) return std::move(*problem);
  target = std::move(std::get<T>(parsed));
  return std::nullopt;
}

// For repeatable options: each good value is added in command-line order, so the order of
// --station options is the order of the stations.
template <typename T>
Outcome Append(std::vector<T>& list, Parsed<T>&& parsed) {
  if (auto* problem = std::get_if<OptionProblem>(&parsed)) return std::move(*problem);
  list.push_back(std::move(std::get<T>(parsed)));
  return std::nullopt;
}

// A file name: whatever was given.
Parsed<std::string> AnyText(std::string_view text) { return std::string(text); }

// Number is deduced from low and high when not given explicitly, so the literal suffixes at each
// call, such as 0u or 0ul, choose the type the text is read into.
template <typename Number>
Parsed<Number> ParseNumber(std::string_view option, std::string_view text, Number low, Number high) {
  Number value{};
  // from_chars reads no sign for an unsigned type and skips no spaces, so "-1", "+5" and " 5" all
  // fail here instead of wrapping; a value too big for Number sets an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters are refused too: "5ms" stops at the "m", so end falls short of the text's
  // end.
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
    return OptionProblem{std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + std::string(text) + "'"};
  return value;
}

Parsed<double> ParseProbability(std::string_view option, std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Written as a negated range test so that a NaN, for which every comparison is false, is refused
  // along with values below 0 and above 1.
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0 && value <= 1))
    return OptionProblem{std::string(option) + " takes a probability from 0 to 1, not '" + std::string(text) + "'"};
  return value;
}

Parsed<double> ParseSeconds(std::string_view option, std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "inf", "nan" and exponents such as "1e3"; the finite test refuses the first
  // two, and a duration of zero or below is refused as well.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
    return OptionProblem{std::string(option) + " takes a number of seconds above 0, not '" + std::string(text) + "'"};
  return value;
}

// Returns at least one part: an empty text gives one empty part, "a,,b" gives "a", "" and "b", and
// a trailing comma gives an empty last part, so ParseStation's field count catches stray commas.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

Parsed<Station> ParseStation(std::string_view text) {
  const auto bad = [&](const std::string& why) {
    return OptionProblem{"--station '" + std::string(text) + "': " + why + " (expected ID,IP,GATEWAY,MASK,DNS,MAC)"};
  };
  // The id is taken by length, so it may hold a comma itself.
  if (text.size() < 5 || text[4] != ',') return bad("ID must be exactly 4 characters");
  Station station;
  for (std::size_t i = 0; i < station.id.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return bad("ID must be ASCII");
    station.id[i] = c;
  }
  // The five fields after the id's comma, in IP, GATEWAY, MASK, DNS, MAC order; one comma more or
  // fewer gives a count other than five.
  const auto fields = Split(text.substr(5), ',');
  if (fields.size() != 5) return bad("wrong number of fields");
  // The first four fields map in this order onto these members, which is why IP comes before
  // GATEWAY here although the announcement's byte layout puts the gateway first.
  const std::pair<IPv4Bytes*, const char*> addresses[] = {
      {&station.ip, "IP"}, {&station.gateway, "GATEWAY"}, {&station.netmask, "MASK"}, {&station.dns, "DNS"}};
  for (std::size_t i = 0; i < std::size(addresses); ++i) {
    const auto address = ParseDottedDecimal(fields[i]);
    // The first bad address stops the parse and names its field, for example "MASK '255.0.0' is
    // not a.b.c.d", which bad then wraps with the whole --station text.
    if (!address) return bad(std::string(addresses[i].second) + " '" + std::string(fields[i]) + "' is not a.b.c.d");
    *addresses[i].first = *address;
  }
  const auto mac = ParseMac(fields[4]);
  if (!mac) return bad("MAC '" + std::string(fields[4]) + "' is not six hex pairs");
  station.mac = *mac;
  return station;
}

Parsed<MacBytes> ParseMacOption(std::string_view option, std::string_view text) {
  const auto mac = ParseMac(text);
  if (!mac)
    return OptionProblem{std::string(option) + " takes a MAC of six hex pairs, not '" + std::string(text) + "'"};
  return *mac;
}

// On a match the choice is returned at once; otherwise the loop has joined every name with '|',
// giving for --reply-to "--reply-to takes broadcast|sender, not 'x'".
template <typename Choice>
Parsed<Choice> ParseChoice(std::string_view option, std::string_view text,
                           std::initializer_list<std::pair<std::string_view, Choice>> choices) {
  std::string names;
  for (const auto& [name, choice] : choices) {
    if (name == text) return choice;
    if (!names.empty()) names += '|';
    names += name;
  }
  return OptionProblem{std::string(option) + " takes " + names + ", not '" + std::string(text) + "'"};
}

using Setter = std::function<Outcome(Options&, std::string_view option, std::string_view value)>;

// Built on first use and kept for the program's life; the keys view string literals, so they never
// dangle, and each setter gets the option's name for its messages and the raw value text.
const std::map<std::string_view, Setter>& ValueOptions() {
  static const std::map<std::string_view, Setter> setters = {
      {"--stations",
       [](Options& o, auto n, auto v) { return Set(o.generated_count, ParseNumber(n, v, 0u, max_stations)); }},
      {"--station", [](Options& o, auto, auto v) { return Append(o.explicit_stations, ParseStation(v)); }},
      {"--log", [](Options& o, auto, auto v) { return Set(o.log_path, AnyText(v)); }},
      {"--state", [](Options& o, auto, auto v) { return Set(o.state_path, AnyText(v)); }},
      {"--duration", [](Options& o, auto n, auto v) { return Set(o.duration_seconds, ParseSeconds(n, v)); }},
      {"--port", [](Options& o, auto n, auto v) { return Set(o.port, ParseNumber<std::uint16_t>(n, v, 1, 65535)); }},
      {"--tool-port",
       [](Options& o, auto n, auto v) { return Set(o.tool_port, ParseNumber<std::uint16_t>(n, v, 1, 65535)); }},
      {"--reply-to",
       [](Options& o, auto n, auto v) {
         // The words must match exactly, case included, so "Broadcast" is refused.
         return Set(o.reply_to,
                    ParseChoice<ReplyTo>(n, v, {{"broadcast", ReplyTo::broadcast}, {"sender", ReplyTo::sender}}));
       }},
      {"--delay", [](Options& o, auto n, auto v) { return Set(o.delay_ms, ParseNumber(n, v, 0u, max_milliseconds)); }},
      {"--pause", [](Options& o, auto n, auto v) { return Set(o.pause_ms, ParseNumber(n, v, 0u, max_milliseconds)); }},
      {"--extra-bytes",
       [](Options& o, auto n, auto v) {
         // Bounded so that announcement_size plus the extra bytes never exceeds max_datagram.
         return Set(o.extra_bytes, ParseNumber<std::size_t>(n, v, 0, max_datagram - announcement_size));
       }},
      {"--oversize-after",
       [](Options& o, auto n, auto v) { return Set(o.oversize_after, ParseNumber(n, v, 0ul, 0xFFFFFFFFul)); }},
      {"--empty-after",
       [](Options& o, auto n, auto v) { return Set(o.empty_after, ParseNumber(n, v, 0ul, 0xFFFFFFFFul)); }},
      {"--short-after",
       [](Options& o, auto n, auto v) { return Set(o.short_after, ParseNumber(n, v, 0ul, 0xFFFFFFFFul)); }},
      {"--short-length",
       [](Options& o, auto n, auto v) {
         // At most the whole announcement, so the short datagram is always a prefix of it; 0 sends
         // an empty datagram.
         return Set(o.short_length, ParseNumber<std::size_t>(n, v, 0, announcement_size));
       }},
      {"--flood", [](Options& o, auto n, auto v) { return Set(o.flood, ParseNumber(n, v, 0u, max_flood)); }},
      {"--loss", [](Options& o, auto n, auto v) { return Set(o.loss, ParseProbability(n, v)); }},
      {"--seed",
       [](Options& o, auto n, auto v) {
         // The type is given explicitly because the bounds 0 and the uint64_t maximum have
         // different types; every 64-bit value is accepted as a seed.
         return Set(o.seed, ParseNumber<std::uint64_t>(n, v, 0, std::numeric_limits<std::uint64_t>::max()));
       }},
      {"--config-reply",
       [](Options& o, auto n, auto v) {
         // ConfigReply::short_tag is spelled "short" on the command line.
         return Set(o.config_reply, ParseChoice<ConfigReply>(n, v,
                                                             {{"normal", ConfigReply::normal},
                                                              {"none", ConfigReply::none},
                                                              {"lower", ConfigReply::lower},
                                                              {"short", ConfigReply::short_tag}}));
       }},
      {"--config-delay",
       [](Options& o, auto n, auto v) { return Set(o.config_delay_ms, ParseNumber(n, v, 0u, max_milliseconds)); }},
      {"--config-silent", [](Options& o, auto n, auto v) { return Append(o.silent_macs, ParseMacOption(n, v)); }},
      {"--config-deaf", [](Options& o, auto n, auto v) { return Append(o.deaf_macs, ParseMacOption(n, v)); }},
  };
  return setters;
}

}  // namespace

// Arguments are read left to right and the first problem ends the parse; a later value for a
// single-valued option replaces an earlier one, repeatable ones accumulate, and --help is only
// recorded, so an error after it still fails the parse.
std::variant<Options, OptionProblem> ParseOptions(std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    std::optional<std::string_view> value;
    // Only a word starting with "--" is split, at its first '=', so "--log=a=b" names the file
    // "a=b" and "--loss=" gives an empty value, which its parser then refuses.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // The two flags take no value, so "--twice=yes" is an error rather than a silent true.
    if (name == "--help" || name == "--twice") {
      if (value) return OptionProblem{std::string(name) + " takes no value"};
      (name == "--help" ? options.help : options.twice) = true;
      continue;
    }
    const auto setter = ValueOptions().find(name);
    // A word without a leading '-', such as a stray file name, is reported as an unexpected
    // argument; one that starts with '-' is an unknown option.
    if (setter == ValueOptions().end())
      return OptionProblem{name.starts_with("-") ? "unknown option '" + std::string(name) + "'"
                                                 : "unexpected argument '" + std::string(name) + "'"};
    if (!value) {
      // Otherwise the next word is the value whatever it looks like, so "--log --help" logs to a
      // file named "--help".
      if (i + 1 == arguments.size()) return OptionProblem{std::string(name) + " needs a value"};
      value = arguments[++i];
    }
    // The setter receives the name without any "=value" part.
    if (auto problem = setter->second(options, name, *value)) return std::move(*problem);
  }
  return options;
}

std::vector<Station> BuildStations(const Options& options) {
  std::vector<Station> stations = options.explicit_stations;
  // --stations 0 counts as given, so it yields no generated stations even when there are no
  // explicit ones; without --stations the default is 3 only when no --station was given.
  const std::uint32_t generated = options.generated_count.value_or(stations.empty() ? 3 : 0);
  const auto first = static_cast<std::uint32_t>(stations.size()) + 1;
  // Numbering continues after the explicit stations: two --station options and --stations 3 give
  // generated stations 3, 4 and 5.
  for (std::uint32_t k = first; k < first + generated; ++k) stations.push_back(GeneratedStation(k));
  return stations;
}

std::string_view HelpText() { return help_text; }

}  // namespace nimbrel::sim
