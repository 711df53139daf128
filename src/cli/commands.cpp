/*
 * Turns one parsed command into work and an exit status. RunTool parses the words. RunCommand
 * opens the station memory the command chose, points the search options at it and resolves the
 * named adapters to indexes. It then hands the command to the one Run function its type selects.
 * Results go to out; messages, warnings and notes go to err, each starting with message_prefix.
 * The memory lives only for one RunCommand call and the search options hold a raw pointer to it,
 * so every Run function finishes before it is destroyed, and ReportFailure turns any exception
 * into a status.
 */
#include "cli/commands.h"

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "cli/apply_command.h"
#include "cli/discovery.h"
#include "cli/output.h"
#include "core/plans/plan.h"
#include "cli/terminal_text.h"
#include "core/text/address_text.h"
#include "core/protocol/address_validation.h"
#include "core/stations/findings.h"
#include "core/net/host_adapters.h"
#include "core/net/errors.h"
#include "core/text/text_bytes.h"
#include "cli/history_output.h"
#include "core/stations/stations_csv.h"
#include "store/memory.h"
#include "store/store_location.h"

namespace nimbrel::cli {

namespace {

// Formats the reply wait for messages as the bare count with a unit, e.g. a count of 500 gives
// "500 ms".
std::string Milliseconds(const DiscoveryOptions& options) { return std::to_string(options.wait.count()) + " ms"; }

// Looks the MAC up among the search's stations and says on err when it is missing, so callers only
// return their status on null.
const Announcement* FindOrReport(const DiscoveryResult& result, const MacBytes& mac, std::ostream& err) {
  const Announcement* station = FindStation(result, mac);
  if (!station) err << message_prefix << "no station with MAC " << MacText(mac) << " answered the search.\n";
  return station;
}

// Each MAC's label, as the memory keeps it.
std::map<MacBytes, std::string> LabelsByMac(store::Store& store) {
  // Stations without a label are left out, so a missing key means no label; emplace keeps the
  // first label if a MAC came twice.
  std::map<MacBytes, std::string> labels;
  for (const store::StoredStation& station : store.Stations())
    if (!station.label.empty()) labels.emplace(station.mac, station.label);
  return labels;
}

// Runs one search that the memory records. With changes asked for, it prints only the events the
// memory derived from this search and returns exit_some_changes when there was any. Otherwise it
// prints the station list with its findings.
int RunDiscover(const DiscoverCommand& command, std::ostream& out, std::ostream& err, TerminalCharset terminal) {
  store::Memory* memory = command.discovery.memory;
  const RememberedSearch remembered = DiscoverAndRemember(command.discovery, err);
  const DiscoveryResult& result = remembered.result;
  if (command.changes) {
    std::map<MacBytes, std::string> labels;
    // The labels are read in a separate Use call after the search was recorded. A memory that is
    // absent, failed before, or fails now leaves the changes unknown, so this is a failure here
    // and not a warning.
    if (!memory || memory->Failed() || !memory->Use([&](store::Store& store) { labels = LabelsByMac(store); })) {
      err << message_prefix << "what changed is not known without the memory.\n";
      return exit_other_failure;
    }
    // JSON still writes the empty list, so a reader always gets valid JSON; only the table says it
    // in words.
    if (remembered.changes.empty() && command.format != Format::json)
      out << "Nothing changed since the last search.\n";
    else
      WriteEvents(out, remembered.changes, labels, command.format == Format::json, terminal);
    return remembered.changes.empty() ? exit_ok : exit_some_changes;
  }
  const Findings findings = FindingsOf(result);
  // Without a memory every station gets an empty label, keeping this list as long as the station
  // list WriteStations pairs it with.
  const std::vector<std::string> labels =
      memory ? memory->LabelsOf(result.stations) : std::vector<std::string>(result.stations.size());
  WriteStations(out, result.stations, command.format, result.heard_on, findings, labels, terminal);
  // JSON carries them in its notes; a table or CSV stays as it was, with the findings beside it.
  if (command.format != Format::json) {
    // Flushing first keeps the station listing ahead of the notes when out and err share a
    // terminal.
    out.flush();
    WriteFindings(err, result.stations, findings, std::string(message_prefix) + "note: ");
  }
  return exit_ok;
}

// Searches once and reports findings; the status is exit_some_findings when at least one station
// has any.
int RunCheck(const CheckCommand& command, std::ostream& out, std::ostream& err) {
  const DiscoveryResult result = DiscoverAndWarn(command.discovery, err);
  const Findings findings = FindingsOf(result);
  std::size_t with_findings = 0;
  if (command.json) {
    const std::vector<std::string> labels = command.discovery.memory
                                                ? command.discovery.memory->LabelsOf(result.stations)
                                                : std::vector<std::string>(result.stations.size());
    WriteStations(out, result.stations, Format::json, result.heard_on, findings, labels);
    // WriteStations gives no count, so stations with at least one finding are counted here; e.g.
    // findings of sizes 0, 2, 1 give 2.
    for (const auto& said : findings) with_findings += said.empty() ? 0 : 1;
  } else {
    // WriteFindings returns how many stations it wrote findings for, which drives both the summary
    // line and the status.
    with_findings = WriteFindings(out, result.stations, findings, "");
    if (result.stations.empty())
      out << "No station answered.\n";
    else if (with_findings == 0)
      out << "No findings: " << result.stations.size() << " station(s) answered.\n";
    else
      out << with_findings << " of " << result.stations.size() << " station(s) have findings.\n";
  }
  return with_findings == 0 ? exit_ok : exit_some_findings;
}

// Builds the target settings from what was given and what the station announces now. It refuses
// settings it can show are unusable, then sends them and judges the reply. A missing reply is
// checked by searching again, and verify asks one more search to show exactly the settings sent.
int RunConfig(const ConfigCommand& command, std::ostream& out, std::ostream& err) {
  const DiscoveryResult found = DiscoverAndWarn(command.discovery, err);
  const Announcement* station = FindOrReport(found, command.mac, err);
  if (!station) return exit_no_acknowledgement;

  // Fields not given come from the station's announcement. A kept field that is itself invalid is
  // reported, with the option that would replace it, before anything is sent.
  const IPv4Settings settings = TargetSettings(command.given, *station);
  if (const auto problem = KeptSettingProblem(command.given, settings)) {
    err << message_prefix << "the station's current " << DescribeProblem(*problem) << " Give a new one with "
        << FactsOf(problem->field).option << ".\n";
    return exit_usage;
  }
  // The address must fit a network of one of this PC's adapters. The wording says "the station's
  // current" only when the IP was kept rather than given.
  if (const auto problem = CheckAddressOnNetwork(settings.ip, settings.netmask, ReadHostAdapters())) {
    err << message_prefix << (command.given.ip ? "" : "the station's current ") << DescribeProblem(*problem);
    if (!command.given.ip) err << " Give a new one with --ip.";
    err << '\n';
    return exit_usage;
  }
  // A gateway warning never stops the send.
  if (const auto warning = GatewayWarning(settings))
    err << message_prefix << "warning: " << *warning << " It is sent as given.\n";
  const auto answer = SendConfiguration(command.mac, settings, HeardVia(found, command.mac), command.discovery, err);
  // Only an answer recognized as a configuration reply counts as acknowledgement; any other
  // non-empty answer is shown escaped below.
  const bool acknowledged = IsConfigurationReply(DecodeAnswerText(answer));
  std::optional<DiscoveryResult> searched;
  // A non-empty answer skips this second search: the station did answer, just not with a reply.
  if (!acknowledged && answer.empty()) {
    // Lost on the way, the requests or the acknowledgement: a station that
    // announces the new settings took them.
    searched = DiscoverAndWarn(command.discovery, err);
    const Announcement* now = FindStation(*searched, command.mac);
    // Success here needs the announced settings to equal all of what was sent; anything else falls
    // through to the failure below.
    if (now && SettingsOf(*now) == settings) {
      out << "Successful.\n";
      err << message_prefix << "note: no acknowledgement came, but the station announces the new settings: its "
          << "acknowledgement was lost.\n";
      // The second search has already shown the settings, so verify needs no further search.
      if (command.verify) out << "Verified: " << DescribeSettings(settings) << ".\n";
      return exit_ok;
    }
  }
  if (!acknowledged) {
    if (answer.empty()) {
      err << message_prefix << "Error. The station " << MacText(command.mac) << " did not answer within "
          << Milliseconds(command.discovery) << ", " << configuration_sends << " times";
      // searched is always set here: this branch has the same condition as the one that ran the
      // second search, no acknowledgement and an empty answer.
      if (const Announcement* now = FindStation(*searched, command.mac))
        err << ", and announces " << DescribeSettings(SettingsOf(*now)) << ".\n";
      else
        err << ", nor the search after.\n";
    } else {
      err << message_prefix << "Error. The answer does not begin with \"SETR\": "
          << EscapeBytes(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size())) << "\n";
    }
    return exit_no_acknowledgement;
  }
  out << "Successful.\n";
  if (!command.verify) return exit_ok;

  // Verify costs a further full search. A station absent from it, or announcing other settings,
  // gives the same status as no acknowledgement.
  const DiscoveryResult after = DiscoverAndWarn(command.discovery, err);
  const Announcement* now = FindOrReport(after, command.mac, err);
  if (!now) return exit_no_acknowledgement;
  const IPv4Settings announced = SettingsOf(*now);
  if (announced != settings) {
    err << message_prefix << "the station acknowledged but announces " << DescribeSettings(announced) << " instead of "
        << DescribeSettings(settings) << ".\n";
    return exit_no_acknowledgement;
  }
  out << "Verified: " << DescribeSettings(announced) << ".\n";
  return exit_ok;
}

// Sends a command to one station and reports success once the exchange returns. The answer matters
// only when it is asked for, and even then its absence is a message, not a failing status.
int RunSend(const SendCommand& command, std::ostream& out, std::ostream& err) {
  const DiscoveryResult found = DiscoverAndWarn(command.discovery, err);
  const Announcement* station = FindOrReport(found, command.mac, err);
  if (!station) return exit_no_acknowledgement;
  // The search found the settings the command carries and the adapter the
  // station is heard on, the only one the command goes through: a station on
  // a LAN that two adapters share must get it once.
  const ExchangeSettings settings = ExchangeWithStation(HeardVia(found, command.mac), SettingsFor(command.discovery));
  // The addressing fields come from the search just made, so the message describes the station as
  // it announces itself now.
  const auto message =
      BuildCommandMessage(command.command, station->gateway, station->netmask, station->ip, station->mac);
  const ReceivedAnswer answer = BroadcastAndReceive(message, settings);
  WarnOfTrouble(answer.trouble, err);
  out << "Successful.\n";
  if (command.show_answer) {
    if (answer.bytes.empty()) {
      // A missing answer leaves the status at exit_ok; it is only told on err.
      err << message_prefix << "no answer within " << Milliseconds(command.discovery) << ".\n";
    } else {
      WriteAnswer(out, answer.bytes);
    }
  }
  return exit_ok;
}

int RunAdapters(const AdaptersCommand& command, std::ostream& out, TerminalCharset terminal) {
  WriteAdapters(out, ReadHostAdapters(), command.json, terminal);
  return exit_ok;
}

int RunLabel(const LabelCommand& command, store::Memory& memory, std::ostream& out) {
  // A failed Use gives exit_other_failure; this function writes nothing about it itself. Empty
  // text is reported as a cleared label.
  if (!memory.Use([&](store::Store& store) { store.SetLabel(command.mac, command.text); })) return exit_other_failure;
  if (command.text.empty())
    out << "The label of " << MacText(command.mac) << " is cleared.\n";
  else
    out << "The label of " << MacText(command.mac) << " is kept.\n";
  return exit_ok;
}

int RunHistory(const HistoryCommand& command, store::Memory& memory, std::ostream& out, TerminalCharset terminal) {
  std::vector<store::StationEvent> events;
  std::map<MacBytes, std::string> labels;
  // Events and labels are read in one Use call, so both come from the same state of the store.
  if (!memory.Use([&](store::Store& store) {
        events = store.History(command.mac);
        labels = LabelsByMac(store);
      }))
    return exit_other_failure;
  // JSON still writes an empty array; only the table's empty case gets a sentence, naming the MAC
  // when one was given.
  if (events.empty() && !command.json) {
    out << (command.mac ? "Nothing is remembered of " + MacText(*command.mac) + ".\n"
                        : std::string("Nothing is remembered yet.\n"));
    return exit_ok;
  }
  WriteEvents(out, events, labels, command.json, terminal);
  return exit_ok;
}

// The memory a command keeps, as its words chose it.
StoreChoice StoreChoiceOf(const Command& command) {
  // A command carries its store choice either directly or inside its discovery options. A command
  // type with neither gets the memory turned off.
  return std::visit(
      [](const auto& order) -> StoreChoice {
        // The requires-expressions choose the branch at compile time for each alternative, so a
        // new command type with a store or discovery member needs no change here.
        if constexpr (requires { order.store; })
          return order.store;
        else if constexpr (requires { order.discovery; })
          return order.discovery.store;
        else
          return StoreChoice{.file = std::nullopt, .off = true};
      },
      command);
}

// The file of that memory; none when it is off or no folder is known for it.
std::optional<std::filesystem::path> StoreFileOf(const StoreChoice& choice, std::ostream& err) {
  if (choice.off) return std::nullopt;
  // The chosen text goes through std::u8string, so std::filesystem reads it as UTF-8.
  if (choice.file) return std::filesystem::path(std::u8string(choice.file->begin(), choice.file->end()));
  // With the memory on and no file chosen, the default location is used; when it is unknown the
  // run goes on without memory and only warns.
  auto file = store::DefaultStoreFile();
  if (!file)
    err << message_prefix << "warning: no folder is known for the station memory (neither NIMBREL_STORE nor the "
        << "user's data folder is set); nothing is remembered in this run.\n";
  return file;
}

// Called inside a catch block: says what was caught and gives its exit status.
int ReportFailure(std::ostream& err) {
  try {
    // Rethrowing the exception being handled lets one function sort it by type; outside a catch
    // block, throw; would call std::terminate.
    throw;
  } catch (const NetworkError& failure) {
    err << message_prefix << failure.what() << '\n';
    // Network failures have their own status; every other kind falls through to
    // exit_other_failure.
    return exit_network;
  } catch (const std::exception& failure) {
    err << message_prefix << "unexpected error: " << failure.what() << '\n';
  } catch (...) {
    err << message_prefix << "unexpected error of an unknown kind.\n";
  }
  return exit_other_failure;
}

// The search options of a command that searches; null for one that does not.
DiscoveryOptions* DiscoveryOptionsOf(Command& command) {
  // Returns a pointer into command, valid only while that variant lives and holds the same
  // alternative.
  return std::visit(
      [](auto& order) -> DiscoveryOptions* {
        if constexpr (requires { order.discovery; })
          return &order.discovery;
        else
          return nullptr;
      },
      command);
}

}  // namespace

int RunCommand(const Command& parsed, std::ostream& out, std::ostream& err, TerminalCharset terminal) {
  try {
    // Copied because the search options get the memory pointer and the adapter indexes below, and
    // parsed is const.
    Command command = parsed;
    // A failure of the memory is a warning beside a search, and the failure
    // itself for label and history.
    const bool memory_is_the_work =
        std::holds_alternative<LabelCommand>(command) || std::holds_alternative<HistoryCommand>(command);
    // The reporter adds "warning: " only when the work goes on without the memory; for label and
    // history the memory's failure is the error itself.
    store::Memory memory(StoreFileOf(StoreChoiceOf(command), err), [&](const std::string& sentence) {
      err << message_prefix << (memory_is_the_work ? "" : "warning: ") << sentence << '\n';
    });
    if (DiscoveryOptions* options = DiscoveryOptionsOf(command)) {
      // The options point at memory, which lives in this call; every Run function below returns
      // before it ends.
      options->memory = &memory;
      // Adapter names are resolved before any command runs, so an unknown name ends the tool with
      // exit_usage before anything is sent.
      auto indexes = InterfaceIndexes(options->interfaces);
      if (const auto* usage = std::get_if<UsageError>(&indexes)) {
        err << message_prefix << usage->message << '\n';
        return exit_usage;
      }
      options->interface_indexes = std::move(std::get<std::vector<unsigned>>(indexes));
    }
    if (const auto* shown = std::get_if<ShowText>(&command)) {
      out << shown->text;
      return exit_ok;
    }
    if (const auto* discover = std::get_if<DiscoverCommand>(&command))
      return RunDiscover(*discover, out, err, terminal);
    if (const auto* label = std::get_if<LabelCommand>(&command)) return RunLabel(*label, memory, out);
    if (const auto* history = std::get_if<HistoryCommand>(&command))
      return RunHistory(*history, memory, out, terminal);
    if (const auto* config = std::get_if<ConfigCommand>(&command)) return RunConfig(*config, out, err);
    if (const auto* send = std::get_if<SendCommand>(&command)) return RunSend(*send, out, err);
    if (const auto* apply = std::get_if<ApplyCommand>(&command)) return RunApply(*apply, out, err);
    if (const auto* check = std::get_if<CheckCommand>(&command)) return RunCheck(*check, out, err);
    // Every other alternative is handled above. If std::get meets any other, it throws
    // std::bad_variant_access, which the catch below reports as exit_other_failure.
    return RunAdapters(std::get<AdaptersCommand>(command), out, terminal);
  } catch (...) {
    return ReportFailure(err);
  }
}

int RunTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err, TerminalCharset terminal) {
  try {
    const auto parsed = ParseCommandLine(arguments);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
      err << message_prefix << usage->message << '\n';
      return exit_usage;
    }
    const int status = RunCommand(std::get<Command>(parsed), out, err, terminal);
    if (status != exit_ok) return status;  // already reported: the first failure is the one that counts
    // Flushing before the state check catches a write failure still held in the buffer.
    out.flush();
    if (!out) {
      err << message_prefix << "standard output could not be written.\n";
      return exit_other_failure;
    }
    return status;
  } catch (...) {
    return ReportFailure(err);
  }
}

}  // namespace nimbrel::cli
