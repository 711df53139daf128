// The command line of nimbrel parsed with CLI11 (command_line.h).
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/terminal_text.h"
#include "core/text/address_text.h"
#include "core/net/search_targets.h"
#include "core/protocol/address_validation.h"
#ifdef NIMBREL_WITH_REMOTE
#include "remote/broker_connection.h"
#include "remote/topics.h"
#endif

#ifndef NIMBREL_VERSION
// The version that --version prints when the build defines no NIMBREL_VERSION of its own.
#define NIMBREL_VERSION "unknown"
#endif

namespace nimbrel::cli {

namespace {

// The footer of the top-level help and of discover, config, send, adapters and sites; apply and
// check print their own exit statuses instead.
constexpr const char* exit_status_text =
    "Exit status:\n"
    "  0  done (the station acknowledged, or the list was written)\n"
    "  1  the station did not acknowledge, was not found, or did not take the settings\n"
    "  2  usage error or invalid input; nothing was sent\n"
    "  3  network failure, such as UDP port 8444 held by another program\n"
    "  4  any other failure: standard output could not be written, or an unexpected\n"
    "     error (\"nimbrel: unexpected error: ...\"), which is a fault worth reporting\n";

// Put before the exit statuses in the footer of discover only, the one command that writes CSV.
constexpr const char* csv_guard_text =
    "CSV: a field that begins with = + - @ ' tab or carriage return gets a ' in front,\n"
    "so that a spreadsheet shows it as text instead of running it as a formula\n"
    "(an identifier =1+2 is written '=1+2). A program that reads the CSV drops one\n"
    "leading ' that stands before one of those characters.\n";

// The footer of apply, in place of the shared exit statuses, because apply's status 0 and 1 count
// rows of the plan rather than one station.
constexpr const char* apply_text =
    "The plan's columns are those of discover --csv, in any order: mac (needed on\n"
    "every row), ip, gateway, netmask, dns, and id (compared with the station's,\n"
    "never sent). Fields are separated by commas, semicolons or tabs, as the header\n"
    "row shows; the file is UTF-8, or UTF-16 with its byte order mark, as a\n"
    "spreadsheet saves \"CSV UTF-8\" or \"Unicode text\". An empty field keeps what\n"
    "the station announces. The whole plan is checked before anything is sent.\n"
    "Then one search, one configuration request\n"
    "for each station whose settings differ (sent again while no reply comes, up\n"
    "to 3 times), and one search to verify. The report has a line per row: changed\n"
    "and verified (a station that announces the new settings is changed, its\n"
    "acknowledgement lost or not), already set, not found, no acknowledgement, or\n"
    "acknowledged but announces something else.\n"
    "\n"
    "Exit status:\n"
    "  0  every row was changed and verified, or already set (--dry-run: or would be changed)\n"
    "  1  some row was not: the report says why\n"
    "  2  usage error or a fault in the plan (its line and field are named); no configuration\n"
    "     request was sent\n"
    "  3  network failure, such as UDP port 8444 held by another program\n";

// The footer of check; its status 1 means a finding, not a missing acknowledgement.
constexpr const char* check_text =
    "A finding is what keeps a station from working on this network: an address\n"
    "in no subnet of the PC's adapters, one that another station announces too or\n"
    "that is the PC's own, a subnet's network or broadcast address, a mask that is\n"
    "not contiguous, a gateway outside the station's subnet, or one MAC in two\n"
    "different announcements. discover tells the same findings on standard error\n"
    "after its table, and in the field notes of its JSON.\n"
    "\n"
    "Exit status:\n"
    "  0  no station has a finding (or no station answered)\n"
    "  1  some station has a finding\n"
    "  2  usage error\n"
    "  3  network failure, such as UDP port 8444 held by another program\n";

// Put before the exit statuses in the top-level footer, next to --store and --no-store, which pick
// or turn off this file.
constexpr const char* store_text =
    "Memory: each search and configuration request is remembered in one file per\n"
    "user (NIMBREL_STORE, or stations.sqlite3 in $XDG_DATA_HOME/nimbrel, by default\n"
    "~/.local/share/nimbrel; on Windows %LOCALAPPDATA%\\Nimbrel): each station ever\n"
    "heard, its label, and what happened to it (label, history, discover --changes).\n"
    "A file that cannot be used is told once and left as it is; the command goes on\n"
    "without memory.\n";

// The top-level description, shown first by 'nimbrel --help'.
constexpr const char* tool_description =
    "Finds Nimbrel weather stations on the local IPv4 segment and sets them up.\n"
    "Every request is a UDP broadcast to 255.255.255.255 port 1444 that names its\n"
    "station by MAC, sent through every IPv4 adapter that is up and can broadcast\n"
    "(not loopback, tunnels or point-to-point links, unless --interface names one),\n"
    "never by the routes; answers come back to UDP port 8444. A search goes out in\n"
    "rounds (--rounds, default 3); a configuration request goes up to 3 times while\n"
    "no reply comes, a command once, each only through the adapter its station was\n"
    "heard on.\n";

// The options that send a command to a far site's agent through a broker.
struct BrokerFlags {
  // Filled in by CLI11 from --broker, --site, --user and the rest; it is passed on as given, or
  // checked in Settle first.
  BrokerOptions options;
  // --remote: the settings file's site through its broker, with neither --broker nor --site given.
  bool remote = false;

  // Adds the broker options to one subcommand. Without NIMBREL_WITH_REMOTE it adds none, so
  // `options` keeps its defaults and Settle finds nothing to object to.
  void AddTo(CLI::App& command) {
#ifdef NIMBREL_WITH_REMOTE
    command
        .add_option("--broker", options.url,
                    "Reach a far site through this MQTT broker, mqtts://HOST[:PORT]: its agent runs the command "
                    "on its segment (default: the settings file's broker)")
        ->type_name("URL");
    command.add_option("--site", options.site, "The site whose agent runs it (default: the settings file's site)")
        ->type_name("NAME");
    command.add_flag("--remote", remote,
                     "Reach the settings file's site through its broker, as --broker and --site would");
    command.add_option("--user", options.user, "User name at the broker")->type_name("NAME");
    command
        .add_option("--password-file", options.password_file,
                    "File whose first line is the broker password (default: the password the system's credential "
                    "store keeps for the user and broker, if any)")
        ->type_name("FILE");
    command.add_flag("--ask-password", options.ask_password,
                     "Ask for the broker password on the terminal when neither a file nor the credential store "
                     "gives one");
    command.add_option("--cafile", options.cafile, "The authority that signed the broker's certificate (PEM)")
        ->type_name("FILE");
    command.add_option("--cert", options.cert, "Client certificate for the broker (PEM)")->type_name("FILE");
    command.add_option("--key", options.key, "Its private key (PEM)")->type_name("FILE");
    command
        .add_option("--expiry", options.expiry_seconds,
                    "Seconds a request may wait for the site's agent, at the broker and for its answer (default 60)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600));
    command.add_flag("--insecure-plain-mqtt", options.insecure_plain_mqtt,
                     "Allow mqtt:// without TLS: the password and the requests travel unencrypted");
#else
    (void)command;
#endif
  }

  // Decides whether the command goes to a far site, and whether the settings
  // file is to fill in the broker or the site; what is wrong with the options
  // given, if anything. `needs_site`: the command goes to one site; `always`:
  // it goes to a broker even without --broker (sites).
  std::optional<std::string> Settle(bool needs_site, bool always = false) {
#ifdef NIMBREL_WITH_REMOTE
    // Any one of --broker, --site or --remote, or the `always` of the sites command, sends the
    // command to a far site. Without these, the credential options have nothing to apply to and
    // are a usage error.
    const bool to_far_site = always || remote || !options.url.empty() || !options.site.empty();
    if (!to_far_site) {
      if (!options.user.empty() || !options.password_file.empty() || !options.cafile.empty() || !options.cert.empty() ||
          !options.key.empty() || options.ask_password)
        return std::string(
            "--user, --password-file, --ask-password, --cafile, --cert and --key need --broker, --site or --remote.");
      return std::nullopt;
    }
    // The settings file fills in when the URL is missing, or when one site is needed and none was
    // given. Example: --site north alone gives from_settings true; --broker and --site together
    // give false, so the full check runs at once.
    options.from_settings = options.url.empty() || (needs_site && options.site.empty());
    if (!options.from_settings) return remote::BrokerOptionsProblem(options, needs_site);
    // The rest is checked once the settings file has filled in the others.
    if (!options.url.empty()) {
      // A copy with its site and key cleared is checked as though no site were needed, so that a
      // bad URL or other given option is told now. Only the settings file can complete the rest.
      BrokerOptions url_alone = options;
      url_alone.site.clear();
      url_alone.key.clear();
      if (auto problem = remote::BrokerOptionsProblem(url_alone, false)) return problem;
    }
    // A site given by name is checked on its own too, before the settings file supplies the
    // broker.
    if (!options.site.empty()) {
      if (std::string why = remote::SiteNameProblem(options.site); !why.empty()) return why;
    }
#else
    (void)needs_site;
    (void)always;
#endif
    // Nothing wrong, or a build without remote support, where no broker option exists.
    return std::nullopt;
  }
};

// The options every command that runs a discovery shares.
struct DiscoveryFlags {
  BrokerFlags broker;

  // The defaults come from the shared constants, so a command given no options searches as
  // DiscoveryOptions' own defaults do.
  int wait_ms = static_cast<int>(answer_wait.count());
  double deadline_seconds = std::chrono::duration<double>(default_search_deadline).count();
  int rounds = search_rounds;
  bool all_interfaces = false;
  std::vector<std::string> interfaces;
  StoreChoice store;

  void AddTo(CLI::App& command) {
    // The shortest allowed wait is the default itself: --wait can only lengthen it, up to
    // longest_wait.
    command
        .add_option("--wait", wait_ms,
                    "Answer wait in milliseconds, " + std::to_string(answer_wait.count()) + " (the default) to " +
                        std::to_string(longest_wait.count()))
        ->type_name("MS")
        ->check(CLI::Range(static_cast<int>(answer_wait.count()), static_cast<int>(longest_wait.count())));
    // The deadline has its own lower bound of 0.001 seconds; a NaN value is rejected later in
    // ParseCommandLine.
    command
        .add_option("--deadline", deadline_seconds,
                    "End a discovery that answers keep prolonging after this many seconds (default 10)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.001, longest_deadline_seconds));
    // Rounds from 1 to most_rounds; 0 or 11 is a usage error.
    command
        .add_option("--rounds", rounds,
                    "Send each search this many times, the next once the answers have paused, so that a station "
                    "whose request or answer a lossy link lost is still found: 1 to " +
                        std::to_string(most_rounds) + " (default " + std::to_string(search_rounds) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, most_rounds));
    // TakeAll keeps every repeated --interface, so that '--interface eth1 --interface eth2' gives
    // both names in order.
    command
        .add_option("--interface", interfaces,
                    "Send only through this adapter, by its name (such as eth1 on Linux, Ethernet 2 on "
                    "Windows), a tunnel or point-to-point link too; repeat for more (default: every adapter "
                    "that can broadcast)")
        ->type_name("NAME")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_flag("--all-interfaces", all_interfaces,
                     "Send each request once through every IPv4 adapter that is up and can broadcast "
                     "(the default)");
    // The broker options go on the same subcommand, so 'discover --broker URL' and 'check --site
    // NAME' are each parsed by their own command.
    broker.AddTo(command);
  }

  // Copies the parsed values, the store choice included. ParseCommandLine therefore sets `store`
  // before it calls this. interface_indexes and memory are left empty for the command to find when
  // it runs; discover fills `targets` afterwards.
  DiscoveryOptions Options() const {
    return {.wait = std::chrono::milliseconds(wait_ms),
            .deadline = std::chrono::duration<double>(deadline_seconds),
            .rounds = rounds,
            .interfaces = interfaces,
            .interface_indexes = {},
            .broker = broker.options,
            .targets = {},
            .store = store,
            .memory = nullptr};
  }
};

// The three MAC spellings shown in the help of config, send, label and history.
std::string MacHelp() { return "MAC as 00.1A.2B.3C.4D.5E, 00:1a:2b:3c:4d:5e or 00-1A-2B-3C-4D-5E"; }

// The help of the command the user asked about: the deepest one parsed.
std::string HelpOf(const CLI::App& tool) {
  // CLI11 keeps each parsed subcommand under its parent. Following the last one down finds the
  // command named before --help. 'nimbrel apply --help' gives apply's help; 'nimbrel --help' stops
  // at the tool itself.
  const CLI::App* asked = &tool;
  while (true) {
    const auto parsed = asked->get_subcommands();
    if (parsed.empty()) break;
    asked = parsed.back();
  }
  return asked->help();
}

// Adds the pointer to --help under every usage message built here. The checks of a label's text, a
// setting's address and a command's characters return a bare UsageError without it.
UsageError UsageFrom(const std::string& message) {
  return {message + "\nRun 'nimbrel --help' or 'nimbrel COMMAND --help' for more information."};
}

}  // namespace

// Builds a fresh CLI11 app for each call. Every option is bound to a local variable, so the parse
// leaves no state behind; validation then runs in a fixed order and returns on the first problem.
std::variant<Command, UsageError> ParseCommandLine(std::span<const std::string> arguments) {
  CLI::App tool(tool_description, "nimbrel");
  // A path such as /tmp/site.csv is an argument, on Windows too, where the
  // parser would otherwise read it as a "/option". Subcommands inherit this.
  tool.allow_windows_style_options(false);
  // --version makes CLI11 throw CallForVersion, caught below, so the version is returned as text
  // rather than printed.
  tool.set_version_flag("--version", std::string("nimbrel ") + NIMBREL_VERSION, "Show the version and exit");
  // Exactly one subcommand. A bare 'nimbrel', or two commands, ends in a CLI11 error that becomes
  // a usage error.
  tool.require_subcommand(1);
  tool.footer(std::string(store_text) + "\n" + exit_status_text);
  // The store's options may come before the command or after it.
  tool.fallthrough();
  std::string store_file;
  bool no_store = false;
  auto* store_option =
      tool.add_option("--store", store_file,
                      "Remember the site in this file instead of the default (NIMBREL_STORE, or "
                      "stations.sqlite3 in the user's data folder)")
          ->type_name("FILE");
  // --no-store and --store exclude each other, so StoreChoice never has both a file and `off`.
  tool.add_flag("--no-store", no_store, "Remember nothing and read no labels, as before the memory existed")
      ->excludes(store_option);

  std::string format_json_or_csv;
  DiscoveryFlags discover_flags;
  bool json = false;
  bool csv = false;
  CLI::App* discover = tool.add_subcommand("discover", "List the stations that answer one search");
  discover_flags.AddTo(*discover);
  std::vector<std::string> targets;
  discover
      ->add_option("--target", targets,
                   "Send the search to this address, range (CIDR, at most " + std::to_string(most_search_targets) +
                       " addresses) or subnet's broadcast address instead of broadcasting it, as for stations "
                       "beyond a router (only stations that answer the sender are found); repeat for more")
      ->type_name("ADDRESS|CIDR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // The pointer is kept so that --csv can exclude --json, and --changes in turn excludes --csv.
  auto* json_flag = discover->add_flag("--json", json, "Write a JSON array of objects");
  // Stays false in a build without remote support, where --cached is not offered.
  bool cached = false;
#ifdef NIMBREL_WITH_REMOTE
  discover->add_flag("--cached", cached,
                     "With --broker: what the site's agent last published, at once, with its age; no new search");
#endif
  auto* csv_flag =
      discover->add_flag("--csv", csv, "Write CSV with a header row, safe to open in a spreadsheet (below)")
          ->excludes(json_flag);
  bool changes = false;
  discover
      ->add_flag("--changes", changes,
                 "List what changed since the last search instead of the stations: new, gone, changed, back, "
                 "address shared or reused; exit status 1 when anything did")
      ->excludes(csv_flag);
  discover->footer(std::string(csv_guard_text) + "\n" + exit_status_text);

  DiscoveryFlags check_flags;
  bool check_json = false;
  CLI::App* check = tool.add_subcommand("check", "Search once and tell what is wrong with the stations found");
  check_flags.AddTo(*check);
  check->add_flag("--json", check_json, "Write the stations as discover --json does, with their notes");
  check->footer(check_text);

  DiscoveryFlags config_flags;
  std::string config_mac;
  // One optional text per setting: empty unless its option was given. Only the given ones are
  // validated, after parsing.
  PerSetting<std::optional<std::string>> typed;
  bool verify = false;
  CLI::App* config = tool.add_subcommand(
      "config", "Give one station new IPv4 settings; what is not given stays as the station announces it");
  config->add_option("MAC", config_mac, "The station, " + MacHelp())->required();
  // The option name of each setting comes from its field's facts, so config spells its options as
  // the settings check does. The lambda binds each option to that field's slot in `typed`.
  const auto add_setting = [&](SettingsField field, const char* help, const char* value) {
    config->add_option(std::string(FactsOf(field).option), typed[field], help)->type_name(value);
  };
  add_setting(SettingsField::ip, "New address", "A");
  add_setting(SettingsField::netmask, "New network mask", "M");
  add_setting(SettingsField::gateway, "New gateway", "G");
  add_setting(SettingsField::dns, "New DNS server", "D");
  config->add_flag("--verify", verify, "Search again afterwards; fail unless the station announces the new settings");
  config_flags.AddTo(*config);
  config->footer(exit_status_text);

  DiscoveryFlags apply_flags;
  std::string plan;
  bool dry_run = false;
  bool apply_json = false;
  CLI::App* apply = tool.add_subcommand(
      "apply", "Give many stations new IPv4 settings from a plan, such as a list from discover --csv, edited");
  apply->add_option("PLAN", plan, "CSV file with a header row, or - for standard input")->required();
  apply->add_flag("--dry-run", dry_run,
                  "Check the plan and search once; show what would change, send no configuration request");
  apply->add_flag("--json", apply_json, "Write the report as a JSON array of objects");
  apply_flags.AddTo(*apply);
  apply->footer(apply_text);

  DiscoveryFlags send_flags;
  std::string send_mac;
  std::string command_text;
  bool show_answer = false;
  CLI::App* send = tool.add_subcommand("send", "Send one station a four-character command");
  send->add_option("MAC", send_mac, "The station, " + MacHelp())->required();
  send->add_option("CMD", command_text, "Exactly four printable ASCII characters")->required();
  send->add_flag("--show-answer", show_answer, "Print the answer, if any, in hex and as text");
  send_flags.AddTo(*send);
  send->footer(exit_status_text);

  bool adapters_json = false;
  CLI::App* adapters = tool.add_subcommand("adapters", "List the PC's network adapters");
  adapters->add_flag("--json", adapters_json, "Write a JSON array of objects");
  adapters->footer(exit_status_text);

  BrokerFlags sites_flags;
  bool sites_json = false;
  // Stays null without remote support. That is why `sites->parsed()` is guarded below, and why
  // with_sites leaves the word out of the list of commands.
  CLI::App* sites = nullptr;
#ifdef NIMBREL_WITH_REMOTE
  sites = tool.add_subcommand("sites", "List the sites whose agents the broker knows: online, or offline since when");
  sites_flags.AddTo(*sites);
  sites->add_flag("--json", sites_json, "Write a JSON array of objects");
  sites->footer(exit_status_text);
  constexpr bool with_sites = true;
#else
  constexpr bool with_sites = false;
#endif

  std::string label_mac;
  std::string label_text;
  CLI::App* label = tool.add_subcommand("label", "Keep a label for a station, by its MAC; an empty TEXT clears it");
  label->add_option("MAC", label_mac, "The station, " + MacHelp())->required();
  label->add_option("TEXT", label_text, "One line of text, at most " + std::to_string(longest_label) + " bytes")
      ->required();

  std::string history_mac;
  bool history_json = false;
  CLI::App* history = tool.add_subcommand("history", "List what the memory holds of the stations, newest first");
  // Not required: without a MAC, history lists every station.
  history->add_option("MAC", history_mac, "Only this station, " + MacHelp());
  history->add_flag("--json", history_json, "Write a JSON array of objects");

  // The words accepted as the first argument. They must match the subcommands added above, or a
  // real command would be rejected before CLI11 sees it.
  const auto is_command = [&](const std::string& word) {
    return word == "discover" || word == "check" || word == "config" || word == "apply" || word == "send" ||
           word == "adapters" || word == "label" || word == "history" || (with_sites && word == "sites");
  };
  const bool store_first = !arguments.empty() && (arguments.front() == "--store" || arguments.front() == "--no-store");
  // A first word that is neither an option nor a command gets a message listing the commands,
  // instead of CLI11's own. Example: 'nimbrel discovr' is told "'discovr' is not a command". An
  // empty list skips this and fails in CLI11 for want of a subcommand.
  if (!arguments.empty() && !arguments.front().starts_with('-') && !is_command(arguments.front()) && !store_first)
    return UsageFrom("'" + arguments.front() + "' is not a command. The commands are discover, check, config, apply, " +
                     (with_sites ? "send, adapters, label, history and sites." : "send, adapters, label and history."));

  // CLI11's vector overload of parse takes the words in reverse order and consumes them from the
  // back.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    tool.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // --help, at the top or after a command, becomes text for standard output instead of being
    // printed here.
    return Command{ShowText{HelpOf(tool)}};
  } catch (const CLI::CallForAllHelp&) {
    return Command{ShowText{HelpOf(tool)}};
  } catch (const CLI::CallForVersion& version) {
    return Command{ShowText{std::string(version.what()) + "\n"}};
  } catch (const CLI::Error& error) {  // every parse failure, so nothing escapes to the caller
    return UsageFrom(error.what());
  }

  // Every subcommand's flags are checked, parsed or not; the unparsed ones still hold their finite
  // default.
  for (const DiscoveryFlags* flags : {&discover_flags, &check_flags, &config_flags, &apply_flags, &send_flags})
    if (!std::isfinite(flags->deadline_seconds))  // NaN slips through a range check
      return UsageFrom("--deadline takes a number of seconds from 0.001 to 3600.");

  // Settle(true) on the unparsed commands finds no broker option and returns nothing. For the
  // parsed one it also sets from_settings, which the discover checks below read.
  for (DiscoveryFlags* flags : {&discover_flags, &check_flags, &config_flags, &apply_flags, &send_flags})
    if (const auto problem = flags->broker.Settle(true)) return UsageFrom(*problem);
  // sites returns before the store is handled: it takes no store option and needs no site, but
  // always goes to a broker.
  if (sites && sites->parsed()) {
    if (const auto problem = sites_flags.Settle(false, true)) return UsageFrom(*problem);
    return Command{SitesCommand{sites_flags.options, sites_json}};
  }

  StoreChoice store_choice;
  if (no_store) store_choice.off = true;
  if (!store_file.empty()) store_choice.file = store_file;
  // --store given with an empty name, as in '--store ""', would otherwise fall back to the default
  // file without telling.
  if (store_option->count() > 0 && store_file.empty())
    return UsageFrom("--store takes a file name; --no-store remembers nothing.");
  // Every command gets the same choice, before any Options() call copies it.
  for (DiscoveryFlags* flags : {&discover_flags, &check_flags, &config_flags, &apply_flags, &send_flags})
    flags->store = store_choice;

  if (discover->parsed()) {
    DiscoveryOptions options = discover_flags.Options();
    if (changes && store_choice.off)
      return UsageFrom("--changes compares with the memory, which --no-store turns off.");
    // The command goes to a far site if a URL was given or the settings file is to provide the
    // broker. from_settings was set by Settle above.
    const bool to_far_site = !options.broker.url.empty() || options.broker.from_settings;
    // --changes is checked against --no-store first, then against the far-site options, so the
    // user hears the nearer cause first.
    if (changes && (cached || to_far_site))
      return UsageFrom("--changes compares with this PC's memory; a far site's agent keeps its own.");
    if (cached && !to_far_site)
      return UsageFrom("--cached needs --broker and --site, or --remote: it shows what a site's agent last saw.");
    if (!targets.empty()) {
      if (!discover_flags.interfaces.empty()) return UsageFrom("--target and --interface cannot be given together.");
      if (to_far_site) return UsageFrom("--target cannot be given with --broker, --site or --remote.");
      // Either the reason the targets are wrong, prefixed here with --target, or their addresses,
      // which replace the broadcast.
      auto parsed = ParseSearchTargets(targets);
      if (const auto* why = std::get_if<std::string>(&parsed)) return UsageFrom("--target " + *why + ".");
      options.targets = std::get<std::vector<IPv4Bytes>>(std::move(parsed));
    }
    // --json and --csv exclude each other, so at most one format flag is set; neither means the
    // table.
    return Command{DiscoverCommand{options, json ? Format::json : csv ? Format::csv : Format::table, cached, changes}};
  }
  if (adapters->parsed()) return Command{AdaptersCommand{adapters_json}};
  if (check->parsed()) return Command{CheckCommand{check_flags.Options(), check_json}};
  if (apply->parsed()) {
    // An empty PLAN argument, such as 'nimbrel apply ""', is caught here; whether the file exists
    // is only learned when the plan is read.
    if (plan.empty()) return UsageFrom("PLAN is empty. Name a CSV file, or - for standard input.");
    return Command{ApplyCommand{apply_flags.Options(), plan, dry_run, apply_json}};
  }
  if (label->parsed() || history->parsed()) {
    if (store_choice.off)
      return UsageFrom(std::string(label->parsed() ? "label" : "history") +
                       " needs the memory, which --no-store turns off.");
    // label always needs a valid MAC, even an empty one. history only parses one that was given.
    const std::string& mac_text = label->parsed() ? label_mac : history_mac;
    std::optional<MacBytes> mac;
    if (!mac_text.empty() || label->parsed()) {
      mac = ParseMac(mac_text);
      if (!mac) return UsageFrom("'" + mac_text + "' is not a MAC address. Write it as 00.1A.2B.3C.4D.5E.");
    }
    if (history->parsed()) return Command{HistoryCommand{mac, history_json, store_choice}};
    // The label's text is checked after its MAC, and its message has no --help pointer.
    if (const auto problem = LabelProblem(label_text)) return UsageError{"TEXT: " + *problem};
    return Command{LabelCommand{*mac, label_text, store_choice}};
  }

  // Every other subcommand has returned by now, and exactly one was parsed, so if it is not config
  // it is send.
  const bool configuring = config->parsed();
  const std::string& mac_text = configuring ? config_mac : send_mac;
  const auto mac = ParseMac(mac_text);
  if (!mac) return UsageFrom("'" + mac_text + "' is not a MAC address. Write it as 00.1A.2B.3C.4D.5E.");

  if (configuring) {
    PlanSettings given;
    // Each given setting is converted from UTF-8 to UTF-16 and validated; the first invalid one
    // ends the parse with its description. The valid ones go into `given`, and the station's
    // settings fill the rest.
    for (const SettingsFieldFacts& facts : settings_fields) {
      const std::optional<std::string>& text = typed[facts.field];
      if (!text) continue;
      const auto checked = ValidateField(facts.field, Utf16FromUtf8(*text));
      if (const auto* problem = std::get_if<SettingsProblem>(&checked)) return UsageError{DescribeProblem(*problem)};
      given[facts.field] = std::get<IPv4Bytes>(checked);
    }
    return Command{ConfigCommand{config_flags.Options(), *mac, given, verify}};
  }

  // Printable means 0x20 to 0x7E. A tab, or any byte of a multi-byte UTF-8 character, fails this
  // check.
  const bool printable =
      std::all_of(command_text.begin(), command_text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  // The length counts bytes, so 'ABCDE' or 'ABC' is refused along with non-printable input.
  if (command_text.size() != 4 || !printable)
    return UsageError{"Command Length of 4 characters! The command must be exactly four printable ASCII characters."};
  // Each ASCII byte widens to one UTF-16 unit, so the command keeps its four characters.
  return Command{
      SendCommand{send_flags.Options(), *mac, std::u16string(command_text.begin(), command_text.end()), show_answer}};
}

}  // namespace nimbrel::cli
