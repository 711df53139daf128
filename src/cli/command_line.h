// The command line of nimbrel: the argument list in, a command or a usage
// error out. Nothing here prints, exits or touches the network, so anything
// (a test, a fuzzer) can call it with any words.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/plans/plan.h"
#include "core/text/address_text.h"
#include "core/net/exchange.h"
#include "remote/broker_options.h"

namespace nimbrel::store {
class Memory;
}

namespace nimbrel::cli {

enum ExitCode : int {
  exit_ok = 0,
  exit_no_acknowledgement = 1,  // or the station was not found
  exit_some_findings = 1,       // check: some station has a finding
  exit_some_changes = 1,        // discover --changes: something changed since the last search
  exit_usage = 2,               // or invalid input
  exit_network = 3,             // the socket layer failed, e.g. the port is held
  exit_other_failure = 4,       // standard output could not be written, or an unexpected error
};

inline constexpr std::chrono::milliseconds longest_wait{60'000};
inline constexpr double longest_deadline_seconds = 3600;

inline constexpr int most_rounds = 10;

// A site reached through an MQTT broker, instead of this PC's own segment:
// the request goes to that site's agent. Empty url and not from_settings:
// this PC's segment.
using BrokerOptions = remote::BrokerOptions;

// Which memory of the site a command keeps: the default file
// (NIMBREL_STORE, or the user's data folder), the one named by --store, or
// none (--no-store).
struct StoreChoice {
  std::optional<std::string> file;
  bool off = false;

  friend bool operator==(const StoreChoice&, const StoreChoice&) = default;
};

struct DiscoveryOptions {
  std::chrono::milliseconds wait{answer_wait};
  std::chrono::duration<double> deadline{default_search_deadline};
  int rounds = search_rounds;  // how many times a search goes out
  // The adapters to send through, by name; none: every one that can broadcast.
  std::vector<std::string> interfaces;
  // The same adapters by the system's index, found when the command runs.
  std::vector<unsigned> interface_indexes;
  BrokerOptions broker;
  // discover --target: the addresses the search goes to in place of the
  // broadcast (core/net/search_targets.h); none: the broadcast.
  std::vector<IPv4Bytes> targets;
  StoreChoice store;
  // Where each search and configuration request is remembered, set when
  // the command runs; none: nowhere.
  store::Memory* memory = nullptr;
};

enum class Format { table, json, csv };

struct DiscoverCommand {
  DiscoveryOptions discovery;
  Format format = Format::table;
  bool cached = false;  // what the site's agent last published, without a new search
  // List what changed since the last search instead of the stations.
  bool changes = false;
};

// Each site whose agent the broker knows, with its state.
struct SitesCommand {
  BrokerOptions broker;
  bool json = false;
};

// Each address given has passed the settings check; the station's current
// settings fill the others, as they do for a row of a plan.
struct ConfigCommand {
  DiscoveryOptions discovery;
  MacBytes mac{};
  PlanSettings given;
  bool verify = false;
};

struct SendCommand {
  DiscoveryOptions discovery;
  MacBytes mac{};
  std::u16string command;  // four printable ASCII characters
  bool show_answer = false;
};

// The plan is read when the command runs: PLAN is a path, or "-" for
// standard input.
struct ApplyCommand {
  DiscoveryOptions discovery;
  std::string plan;
  bool dry_run = false;
  bool json = false;
  // A plan that came with the command, as an agent receives one: its text
  // and the name to call it by, in place of reading `plan`.
  std::optional<std::string> plan_text = std::nullopt;
  std::string plan_name = {};
};

// One search; the findings about the stations, and an exit status that
// says whether there are any.
struct CheckCommand {
  DiscoveryOptions discovery;
  bool json = false;
};

struct AdaptersCommand {
  bool json = false;
};

// A label kept for a MAC; an empty text clears it.
struct LabelCommand {
  MacBytes mac{};
  std::string text;
  StoreChoice store;
};

// The events remembered, newest first: one station's, or every one's.
struct HistoryCommand {
  std::optional<MacBytes> mac;
  bool json = false;
  StoreChoice store;
};

// --help or --version: the text goes to standard output.
struct ShowText {
  std::string text;
};

using Command =
    std::variant<ShowText, DiscoverCommand, ConfigCommand, SendCommand, AdaptersCommand, ApplyCommand, CheckCommand,
                 SitesCommand, LabelCommand, HistoryCommand>;

// nimbrel cannot use what it was given: its words, or the plan file or the
// adapters they name. Found before anything is sent; exit status 2.
struct UsageError {
  std::string message;  // one or more lines for standard error, no prefix
};

// `arguments` are the words after the program's name.
std::variant<Command, UsageError> ParseCommandLine(std::span<const std::string> arguments);

}  // namespace nimbrel::cli
