// The command line of nimbrel as words in, command or usage error out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace nimbrel::cli {
namespace {

// Wraps ParseCommandLine so a case can pass a braced list of words; the result holds either a
// Command or a UsageError.
std::variant<Command, UsageError> Parse(std::vector<std::string> words) { return ParseCommandLine(words); }

// Gives back the Wanted alternative of the parsed command. On a usage error or a different command
// it records a nonfatal failure and returns a value-initialized Wanted, so the caller's later
// checks still run against defaults. Wanted must therefore be default-constructible.
template <typename Wanted>
Wanted Expect(std::vector<std::string> words) {
  const auto parsed = Parse(words);
  // The usage message is reported first. The check below then fails as well, so both failures show
  // in the output.
  if (const auto* usage = std::get_if<UsageError>(&parsed)) ADD_FAILURE() << "usage error: " << usage->message;
  const auto* command = std::get_if<Command>(&parsed);
  // Command is itself a variant of command types, so the type check is made inside it.
  if (!command || !std::holds_alternative<Wanted>(*command)) {
    ADD_FAILURE() << "not the command expected";
    return {};
  }
  return std::get<Wanted>(*command);
}

// With no options, discover gives a table, waits 250 ms, has a deadline of 10 seconds and names no
// interface. The deadline is compared through count(), so its representation is fractional, as the
// 2.5 below shows.
TEST(CliCommandLine, DiscoverTakesItsFormatWaitDeadlineAndInterfaces) {
  const auto plain = Expect<DiscoverCommand>({"discover"});
  EXPECT_EQ(plain.format, Format::table);
  EXPECT_EQ(plain.discovery.wait, std::chrono::milliseconds(250));
  EXPECT_EQ(plain.discovery.deadline.count(), 10.0);
  EXPECT_TRUE(plain.discovery.interfaces.empty());

  // Both option spellings are accepted: "--wait=600" as one word and "--deadline 2.5" as two.
  const auto full =
      Expect<DiscoverCommand>({"discover", "--csv", "--wait=600", "--deadline", "2.5", "--all-interfaces"});
  EXPECT_EQ(full.format, Format::csv);
  EXPECT_EQ(full.discovery.wait, std::chrono::milliseconds(600));
  EXPECT_EQ(full.discovery.deadline.count(), 2.5);
  EXPECT_TRUE(full.discovery.interfaces.empty());  // the default, by its old name
  EXPECT_EQ(Expect<DiscoverCommand>({"discover", "--json"}).format, Format::json);
}

// check has a boolean --json in place of a format, so the table and CSV choices of discover are
// usage errors here.
TEST(CliCommandLine, CheckTakesJsonAndTheDiscoveryOptions) {
  const auto plain = Expect<CheckCommand>({"check"});
  EXPECT_FALSE(plain.json);
  EXPECT_EQ(plain.discovery.wait, std::chrono::milliseconds(250));
  // A named --interface is collected into the interfaces list, in the order given.
  const auto full = Expect<CheckCommand>({"check", "--json", "--wait", "600", "--interface", "eth1"});
  EXPECT_TRUE(full.json);
  EXPECT_EQ(full.discovery.wait, std::chrono::milliseconds(600));
  EXPECT_EQ(full.discovery.interfaces, std::vector<std::string>{"eth1"});
  EXPECT_TRUE(std::holds_alternative<UsageError>(Parse({"check", "--csv"})));
}

// nimbrel-sim reads --station with the same rules (tests/sim): a MAC with one
// separator throughout, addresses of four decimal numbers, leading zeros taken.
TEST(CliCommandLine, MacsAndAddressesAsTheSimulatorReadsThem) {
  // The expected bytes for every accepted spelling below.
  const MacBytes mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  // Dot, colon and hyphen separators are each accepted, with hex digits in either case.
  for (const char* text : {"00.1A.2B.3C.4D.5E", "00:1a:2b:3c:4d:5e", "00-1A-2b-3C-4d-5E"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Expect<SendCommand>({"send", text, "ABCD"}).mac, mac);
  }
  // Each text is rejected in turn: separators mixed, separators mixed in the last group, five
  // groups, no separators, a non-hex digit, and a leading sign.
  for (const char* text : {"00:1A-2B.3C:4D:5E", "00.1A.2B.3C.4D:5E", "00.1A.2B.3C.4D", "001A2B3C4D5E",
                           "0G.1A.2B.3C.4D.5E", "+0.1A.2B.3C.4D.5E"}) {
    SCOPED_TRACE(text);
    const auto parsed = Parse({"send", text, "ABCD"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_NE(std::get<UsageError>(parsed).message.find("is not a MAC address"), std::string::npos);
  }
  // Leading zeros are taken however many there are, so "000255" reads as 255. A value over 255, a
  // hex prefix, three parts and trailing white space are refused. Only whether the parse succeeds
  // is checked, not the bytes.
  const struct {
    const char* text;
    bool taken;
  } addresses[] = {{"000255.0.0.1", true}, {"010.000.000.005", true}, {"10.0.0.0256", false},
                   {"0x0a.0.0.1", false},  {"10.0.0", false},         {"10.0.0.5 ", false}};
  for (const auto& [text, taken] : addresses) {
    SCOPED_TRACE(text);
    const auto parsed = Parse({"config", "00.1A.2B.3C.4D.5E", "--gateway", text});
    EXPECT_EQ(std::holds_alternative<Command>(parsed), taken);
  }
}

// Only --ip is given, so netmask, gateway and DNS stay nullopt and the station keeps its own
// values for them.
TEST(CliCommandLine, ConfigKeepsWhatIsNotGiven) {
  const auto config = Expect<ConfigCommand>({"config", "00:1a:2b:3c:4d:5e", "--ip", "10.0.0.9", "--verify"});
  EXPECT_EQ(config.mac, (MacBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(config.given.ip, (IPv4Bytes{10, 0, 0, 9}));
  EXPECT_EQ(config.given.netmask, std::nullopt);
  EXPECT_EQ(config.given.gateway, std::nullopt);
  EXPECT_EQ(config.given.dns, std::nullopt);
  EXPECT_TRUE(config.verify);
}

// A space counts as printable, so "RB T" is four valid characters. The command is stored as a
// UTF-16 string.
TEST(CliCommandLine, SendTakesExactlyFourPrintableCharacters) {
  const auto send = Expect<SendCommand>({"send", "00.1A.2B.3C.4D.5E", "RB T", "--show-answer"});
  EXPECT_EQ(send.command, u"RB T");
  EXPECT_TRUE(send.show_answer);
}

// Each help text, top-level or per subcommand, with -h or --help, carries the exit status table.
TEST(CliCommandLine, HelpAndVersionAreTextsToShow) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--help"}, {"discover", "--help"}, {"config", "-h"}, {"send", "--help"}, {"adapters", "--help"}}) {
    const auto shown = Expect<ShowText>(words);
    EXPECT_NE(shown.text.find("Exit status:"), std::string::npos) << words.front();
    EXPECT_NE(shown.text.find("3  network failure"), std::string::npos);
    EXPECT_NE(shown.text.find("4  any other failure"), std::string::npos);
  }
  EXPECT_NE(Expect<ShowText>({"config", "--help"}).text.find("--verify"), std::string::npos);
  EXPECT_NE(Expect<ShowText>({"discover", "--help"}).text.find("(an identifier =1+2 is written '=1+2)"),
            std::string::npos);
  // The version text is the literal "nimbrel ", the build's NIMBREL_TEST_VERSION and a newline,
  // joined at compile time.
  EXPECT_EQ(Expect<ShowText>({"--version"}).text, "nimbrel " NIMBREL_TEST_VERSION "\n");
}

TEST(CliCommandLine, UsageErrorsNameWhatIsWrong) {
  // Each case pairs words with a part of the message they must give. --wait is refused at 249 and
  // at 60001. A /19 holds 2^13 = 8192 addresses, over the 4096 limit. A /20 (4096) plus a /24
  // (256) totals 4352 and is refused together. Control bytes are echoed escaped: ESC shows as
  // \x1B, and the UTF-8 pair C2 9B shows as \x9B. "AB" followed by é is four bytes but not ASCII.
  const struct {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{}, "A subcommand is required"},
      {{"scan"}, "'scan' is not a command"},
      {{"discover", "--json", "--csv"}, "--json excludes --csv"},
      {{"discover", "--wait", "249"}, "--wait"},
      {{"discover", "--wait", "60001"}, "--wait"},
      {{"discover", "--wait", "abc"}, "--wait"},
      {{"discover", "--deadline", "0"}, "--deadline"},
      {{"discover", "--deadline", "-1"}, "--deadline"},
      {{"discover", "--deadline", "nan"}, "--deadline"},
      {{"discover", "extra"}, "extra"},
      {{"discover", "--target", "10.0.0.0/19"}, "--target '10.0.0.0/19' holds 8192 addresses; a search goes to at most 4096"},
      {{"discover", "--target", "10.0.0.0/20", "--target", "10.1.0.0/24"}, "more than 4096 addresses"},
      {{"discover", "--target", "stations.local"}, "--target 'stations.local' is not an IPv4 address"},
      {{"discover", "--target", "10.0.0.0/33"}, "prefix length"},
      {{"discover", "--target", "10.0.0.5", "--interface", "eth0"}, "--target and --interface"},
      {{"check", "--target", "10.0.0.5"}, "--target"},
      {{"config"}, "MAC"},
      {{"config", "00.1A.2B.3C.4D"}, "'00.1A.2B.3C.4D' is not a MAC address"},
      {{"config", "00.1A.2B.3C.4D.5E", "--ip", "10.0.0"}, "IP Address \"10.0.0\" is not an IPv4 address"},
      {{"config", "00.1A.2B.3C.4D.5E", "--ip", "0.0.0.0"}, "cannot be a station's address"},
      {{"config", "00.1A.2B.3C.4D.5E", "--ip", "255.255.255.255"}, "cannot be a station's address"},
      {{"config", "00.1A.2B.3C.4D.5E", "--mask", "255.0.255.0"}, "Network mask \"255.0.255.0\" is not a network mask"},
      {{"config", "00.1A.2B.3C.4D.5E", "--gateway", "0x0a.0.0.1"}, "Gateway \"0x0a.0.0.1\""},
      {{"config", "00.1A.2B.3C.4D.5E", "--dns", "1.2.3.256"}, "DNS \"1.2.3.256\""},
      {{"config", "00.1A.2B.3C.4D.5E", "--dns", "1.2.3.4\x1b[2J"}, "DNS \"1.2.3.4\\x1B[2J\""},
      {{"config", "00.1A.2B.3C.4D.5E", "--dns", "1.2.3.4\xc2\x9b"}, "DNS \"1.2.3.4\\x9B\""},
      {{"send", "00.1A.2B.3C.4D.5E", "ABC"}, "Command Length of 4 characters!"},
      {{"send", "00.1A.2B.3C.4D.5E", "ABCDE"}, "Command Length of 4 characters!"},
      {{"send", "00.1A.2B.3C.4D.5E",
        "AB\x01"
        "D"},
       "printable ASCII"},
      {{"send", "00.1A.2B.3C.4D.5E", "AB\xc3\xa9"}, "printable ASCII"},
      {{"send", "00.1A.2B.3C.4D.5E"}, "CMD"},
      {{"adapters", "--csv"}, "--csv"},
      {{"apply"}, "PLAN"},
      {{"apply", ""}, "PLAN is empty"},
  };
  for (const auto& [words, says] : cases) {
    std::string joined;
    // Words are joined with a trailing space for the trace, so the empty case traces as an empty
    // string.
    for (const auto& word : words) joined += word + " ";
    SCOPED_TRACE(joined);
    const auto parsed = Parse(words);
    // An assert here ends the whole test at the first case that parses.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_NE(std::get<UsageError>(parsed).message.find(says), std::string::npos)
        << std::get<UsageError>(parsed).message;
  }
}

#ifdef NIMBREL_WITH_REMOTE
TEST(CliCommandLine, TheSettingsFileFillsInTheBrokerOrSiteLeftOut) {
  // Which commands go to a far site, and which wait for the settings file to
  // give the broker or the site: checked when the command runs.
  const struct {
    std::vector<std::string> words;
    // The command carries a broker URL, or waits for the settings file to give one.
    bool to_far_site;
    // The broker or site is left to the settings file.
    bool from_settings;
  } cases[] = {
      {{"discover"}, false, false},
      {{"discover", "--broker", "mqtts://b:8883", "--site", "north"}, true, false},
      {{"discover", "--remote"}, true, true},
      {{"discover", "--site", "north"}, true, true},
      {{"discover", "--broker", "mqtts://b:8883"}, true, true},
      {{"discover", "--remote", "--key", "k.pem"}, true, true},  // the file may give the certificate
      {{"discover", "--cached", "--remote"}, true, true},
  };
  for (const auto& [words, to_far_site, from_settings] : cases) {
    const auto broker = Expect<DiscoverCommand>(words).discovery.broker;
    // A far site is meant when a URL was given or the settings are to supply it. Only --broker
    // together with --site settles everything on the command line.
    EXPECT_EQ(!broker.url.empty() || broker.from_settings, to_far_site) << words.back();
    EXPECT_EQ(broker.from_settings, from_settings) << words.back();
  }
  // sites with no --broker waits for the settings file, while an explicit broker does not.
  EXPECT_TRUE(Expect<SitesCommand>({"sites"}).broker.from_settings);
  EXPECT_FALSE(Expect<SitesCommand>({"sites", "--broker", "mqtts://b"}).broker.from_settings);
  // send carries the same discovery options, --remote included.
  EXPECT_TRUE(Expect<SendCommand>({"send", "00.1A.2B.3C.4D.5E", "ABCD", "--remote"}).discovery.broker.from_settings);

  const struct {
    std::vector<std::string> words;
    const char* says;
  } wrong[] = {
      {{"discover", "--user", "tech"}, "need --broker, --site or --remote"},
      {{"discover", "--ask-password"}, "need --broker, --site or --remote"},
      {{"discover", "--broker", "http://b"}, "mqtts://"},
      {{"discover", "--broker", "mqtt://b"}, "--insecure-plain-mqtt"},
      {{"discover", "--site", "a/b"}, "site"},
      {{"discover", "--remote", "--target", "10.0.0.1"}, "--target cannot be given with --broker"},
      {{"discover", "--remote", "--changes"}, "a far site's agent keeps its own"},
      {{"discover", "--broker", "mqtts://b", "--site", "s", "--key", "k.pem"}, "--key needs --cert"},
  };
  for (const auto& [words, says] : wrong) {
    const auto parsed = Parse(words);
    // The last word tags a failure, since these cases have no trace.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << words.back();
    EXPECT_NE(std::get<UsageError>(parsed).message.find(says), std::string::npos)
        << std::get<UsageError>(parsed).message;
  }
}
#endif

TEST(CliCommandLine, ApplyTakesAPlanAndTheOptionsEveryCommandHas) {
  // "-" is accepted as the plan, and --all-interfaces leaves the interface list empty, as it does
  // for discover.
  const std::vector<std::string> words{"apply", "-", "--dry-run", "--json", "--wait", "600", "--all-interfaces"};
  const auto parsed = ParseCommandLine(words);
  ASSERT_TRUE(std::holds_alternative<Command>(parsed));
  const auto* apply = std::get_if<ApplyCommand>(&std::get<Command>(parsed));
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->plan, "-");
  EXPECT_TRUE(apply->dry_run);
  EXPECT_TRUE(apply->json);
  EXPECT_EQ(apply->discovery.wait, std::chrono::milliseconds(600));
  EXPECT_TRUE(apply->discovery.interfaces.empty());

  // Each of these is refused: a missing plan, a second plan, an output format apply does not take,
  // and a deadline that is not a number.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"apply"},
                                             {"apply", "a.csv", "b.csv"},
                                             {"apply", "a.csv", "--csv"},
                                             {"apply", "a.csv", "--deadline", "nan"}}) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(ParseCommandLine(wrong))) << wrong.back();
  }
}

}  // namespace
}  // namespace nimbrel::cli
