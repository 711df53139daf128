// Plans for nimbrel apply as text in, rows or faults out; no network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/text/csv_reader.h"
#include "core/plans/plan.h"

namespace nimbrel::cli {
namespace {

// Turns a ReadCsv result into bare fields; a fault is reported as a test failure with its line and
// message, and the empty result makes the caller's comparison fail too.
std::vector<std::vector<std::string>> Fields(const std::string& text) {
  const auto read = ReadCsv(text);
  if (const auto* fault = std::get_if<CsvFault>(&read)) {
    ADD_FAILURE() << "line " << fault->line << ": " << fault->message;
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& record : std::get<std::vector<CsvReadRecord>>(read)) rows.push_back(record.fields);
  return rows;
}

TEST(CsvReader, ReadsQuotingLineEndsAndTheSpreadsheetGuard) {
  // Each case pairs raw text with the fields expected from it.
  const struct {
    std::string text;
    std::vector<std::vector<std::string>> fields;
  } cases[] = {
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"\xEF\xBB\xBF"
       "a,b\n\n1,\n",
       {{"a", "b"}, {"1", ""}}},  // byte order mark, blank line, empty last field
      {"\"x,\"\"y\"\"\",\"\"\n", {{"x,\"y\"", ""}}},
      {"\"two\r\nlines\",z", {{"two\r\nlines", "z"}}},
      // The guard quote comes off before = + - @ tab CR or a second quote, quoted or not.
      {"'=1,'+2,'-3,'@4,\"'\t5\",\"'\r6\"", {{"=1", "+2", "-3", "@4", "\t5", "\r6"}}},
      {"'a,',''=,\"'\"", {{"'a", "'", "'=", "'"}}},
  };
  // SCOPED_TRACE puts the case's text on any failure inside the loop, since the cases share one
  // EXPECT.
  for (const auto& [text, fields] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Fields(text), fields);
  }
}

TEST(CsvReader, RecordsKnowTheLineTheyBeginOnAndFaultsNameTheirLine) {
  const auto read = ReadCsv("h\n\"a\nb\"\nc\n");
  const auto& records = std::get<std::vector<CsvReadRecord>>(read);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].line, 2u);
  EXPECT_EQ(records[2].line, 4u);

  const struct {
    std::string text;
    std::size_t line;
  } faults[] = {{"h\nx\n\"open,\nmore\n", 3}, {"h\n\"a\"b,c\n", 2}, {"h\n\nab\"c\n", 3}};
  for (const auto& [text, line] : faults) {
    SCOPED_TRACE(text);
    const auto failed = ReadCsv(text);
    ASSERT_TRUE(std::holds_alternative<CsvFault>(failed));
    EXPECT_EQ(std::get<CsvFault>(failed).line, line);
  }
}

// UTF-16 of ASCII text, as a spreadsheet's "Unicode text" saves it.
std::string Utf16(const std::string& ascii, bool big_endian) {
  // The byte order mark comes first; each ASCII character then becomes two bytes, its zero byte
  // before it for big-endian and after it for little-endian.
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

TEST(CsvReader, ReadsWhatSpreadsheetsSave) {
  // Every encoding below must read to these same rows, with the id's guard quote removed.
  const std::vector<std::vector<std::string>> plan{{"mac", "ip", "id"}, {"02.4E.42.00.00.01", "10.0.0.5", "=A1"}};
  // Strings with zero bytes need explicit lengths, and "\000" is written in full before a digit so
  // the digit is not read as part of the octal escape.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"commas", "mac,ip,id\r\n02.4E.42.00.00.01,10.0.0.5,'=A1\r\n"},
      {"semicolons", "mac;ip;id\r\n02.4E.42.00.00.01;10.0.0.5;'=A1\r\n"},
      {"semicolons, quoted", "\"mac\";\"ip\";\"id\"\n\"02.4E.42.00.00.01\";10.0.0.5;\"'=A1\"\n"},
      {"tabs", "mac\tip\tid\n02.4E.42.00.00.01\t10.0.0.5\t'=A1\n"},
      {"UTF-8 with its mark, semicolons", "\xEF\xBB\xBFmac;ip;id\n02.4E.42.00.00.01;10.0.0.5;'=A1\n"},
      {"UTF-16 LE with its mark, tabs",
       std::string("\xFF\xFEm\0a\0c\0\t\0i\0p\0\t\0i\0d\0\r\0\n\0", 24) +
           std::string("0\0002\0.\0004\0E\0.\0004\0002\0.\0000\0000\0.\0000\0000\0.\0000\0001\0\t\0", 36) +
           std::string("1\0000\0.\0000\0.\0000\0.\0005\0\t\0'\0=\0A\0001\0\r\0\n\0", 30)},
      {"UTF-16 BE with its mark, tabs", Utf16("mac\tip\tid\r\n02.4E.42.00.00.01\t10.0.0.5\t'=A1\r\n", true)},
  };
  // Fields fails the case on any CSV fault, so a misread encoding shows as an empty result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fields(c.bytes), plan);
  }
  // A comma inside a semicolon-separated field is the field's own.
  EXPECT_EQ(Fields("id;mac\nA,B;02.4E.42.00.00.01\n"),
            (std::vector<std::vector<std::string>>{{"id", "mac"}, {"A,B", "02.4E.42.00.00.01"}}));
  // Characters beyond ASCII come through UTF-16 as UTF-8.
  EXPECT_EQ(Fields(std::string("\xFF\xFEi\0d\0\n\0\xE9\0t\0\xE9\0\n\0", 16)),
            (std::vector<std::vector<std::string>>{{"id"}, {"\xC3\xA9t\xC3\xA9"}}));
}

TEST(CsvReader, AnyOtherEncodingIsNamedWithWhatToSaveInstead) {
  // Every encoding fault ends with this advice, appended to the case's own message.
  const std::string save = "Save it as \"CSV UTF-8\", or as \"Unicode text\" (UTF-16 with its byte order mark).";
  const struct {
    const char* name;
    std::string bytes;
    std::size_t line;
    std::string message;
  } cases[] = {
      {"UTF-16 LE without its mark", std::string("m\0a\0c\0\n\0", 8), 0,
       "the file looks like UTF-16 text (little-endian) without a byte order mark, which cannot be told apart "
       "from other text for sure. " +
           save},
      {"UTF-16 BE without its mark", std::string("\0m\0a\0c\0\n", 8), 0,
       "the file looks like UTF-16 text (big-endian) without a byte order mark, which cannot be told apart from "
       "other text for sure. " +
           save},
      {"UTF-32", std::string("\xFF\xFE\0\0m\0\0\0", 8), 0,
       "the file is UTF-32 text, which nimbrel does not read. " + save},
      {"UTF-16 cut short", std::string("\xFF\xFEm\0a\0c", 7), 0,
       "the file is UTF-16 text but ends in the middle of a character, as a file cut short does. " + save},
      {"zero bytes", std::string("mac\n\0\0\0\n", 8), 0,
       "the file holds zero bytes, which no CSV text has: it is no text file, or in an encoding nimbrel does not "
       "read. " +
           save},
      {"Windows-1252", "id,mac\ncaf\xE9,02.4E.42.00.00.01\n", 2,
       "the byte 0xE9 is not UTF-8: the file seems saved in another encoding, such as Windows-1252. " + save},
      {"an overlong form", "id\n\xC0\xAF\n", 2,
       "the byte 0xC0 is not UTF-8: the file seems saved in another encoding, such as Windows-1252. " + save},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadCsv(c.bytes);
    ASSERT_TRUE(std::holds_alternative<CsvFault>(read));
    EXPECT_EQ(std::get<CsvFault>(read).line, c.line);
    EXPECT_EQ(std::get<CsvFault>(read).message, c.message);
  }
}

TEST(Plan, ColumnsInAnyOrderMacsInAnySpellingEmptyFieldsKept) {
  // The header spells MAC in capitals and puts the columns in its own order; the MACs use colons,
  // dashes and lowercase hex.
  const auto parsed = ParsePlan(
      "MAC,dns,ip,id\n"
      "02:4e:42:00:00:01,,10.0.0.201,S001\n"
      "02-4E-42-00-00-02,8.8.8.8,,\n");
  ASSERT_TRUE(std::holds_alternative<std::vector<PlanRow>>(parsed));
  const auto& rows = std::get<std::vector<PlanRow>>(parsed);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].line, 2u);
  EXPECT_EQ(rows[0].mac, (MacBytes{0x02, 0x4E, 0x42, 0x00, 0x00, 0x01}));
  EXPECT_EQ(rows[0].id, "S001");
  EXPECT_EQ(rows[0].given.ip, (IPv4Bytes{10, 0, 0, 201}));
  // An empty field leaves the setting unset, rather than giving an error or a zero address.
  EXPECT_FALSE(rows[0].given.dns);
  EXPECT_FALSE(rows[0].given.netmask);
  EXPECT_EQ(rows[1].given.dns, (IPv4Bytes{8, 8, 8, 8}));
  EXPECT_FALSE(rows[1].given.ip);
}

TEST(Plan, EveryFaultIsListedWithItsLineAndField) {
  // Row A's IP has a letter O in it; B reuses A's MAC in another spelling and has a non-contiguous
  // netmask; C has no MAC and B's IP; D has fewer fields than the header.
  const auto parsed = ParsePlan(
      "id,ip,gateway,netmask,dns,mac\n"
      "A,10.0.0.2O2,,,,02.4E.42.00.00.01\n"
      "B,10.0.0.5,,255.0.255.0,,02:4e:42:00:00:01\n"
      "C,10.0.0.5,,,,\n"
      "D,,,\n");
  ASSERT_TRUE(std::holds_alternative<PlanFaults>(parsed));
  std::vector<std::string> seen;
  for (const auto& fault : std::get<PlanFaults>(parsed))
    seen.push_back(std::to_string(fault.line) + " " + fault.column);
  // All faults are kept, ordered by line; the last one names no column.
  EXPECT_EQ(seen, (std::vector<std::string>{"2 ip", "3 mac", "3 netmask", "4 mac", "4 ip", "5 "}));
}

TEST(Plan, ALongFieldIsQuotedByItsStartAndLength) {
  // The header's first field is three million 0x01 bytes; the fault quotes only its first 64, each
  // escaped, and gives its full length.
  const std::string binary(3'000'000, '\x01');  // a file that is no plan at all (zero bytes are refused sooner)
  const auto parsed = ParsePlan(binary + ",mac\n");
  ASSERT_TRUE(std::holds_alternative<PlanFaults>(parsed));
  std::string escaped_zeros;
  for (int i = 0; i < 64; ++i) escaped_zeros += "\\x01";
  EXPECT_EQ(std::get<PlanFaults>(parsed).front().message,
            "\"" + escaped_zeros +
                "\" (the first 64 of 3000000 bytes) is not a column of a plan. The columns are id, "
                "ip, gateway, netmask, dns, mac, label and adapter (ignored), as `nimbrel discover --csv` writes them.");
}

// Builds the announcement of station S00<last>; the id digit is '0' plus last, so it reads as a
// digit only for 0 to 9, which covers every use here.
Announcement Station(std::uint8_t last, IPv4Bytes ip) {
  Announcement station;
  station.id = {'S', '0', '0', static_cast<std::uint8_t>('0' + last)};
  station.ip = ip;
  station.netmask = {255, 0, 0, 0};
  station.gateway = {10, 0, 0, 1};
  station.dns = {10, 0, 0, 1};
  station.mac = {0x02, 0x4E, 0x42, 0x00, 0x00, last};
  return station;
}

TEST(Plan, StepsFillKeptSettingsFromTheStationAndAllowASwap) {
  // Stations 1 and 2 trade addresses; 3 is already set; 9 is absent.
  const auto parsed = ParsePlan(
      "mac,ip\n"
      "02.4E.42.00.00.01,10.0.0.102\n"
      "02.4E.42.00.00.02,10.0.0.101\n"
      "02.4E.42.00.00.03,\n"
      "02.4E.42.00.00.09,10.0.0.109\n");
  const auto& rows = std::get<std::vector<PlanRow>>(parsed);
  const std::vector<Announcement> stations{Station(1, {10, 0, 0, 101}), Station(2, {10, 0, 0, 102}),
                                           Station(3, {10, 0, 0, 103})};
  const auto planned = PlanSteps(rows, stations);
  ASSERT_TRUE(std::holds_alternative<std::vector<PlanStep>>(planned));
  const auto& steps = std::get<std::vector<PlanStep>>(planned);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].kind, StepKind::change);
  // Only the IP comes from the plan; netmask, gateway and dns are kept from station 1's
  // announcement.
  EXPECT_EQ(steps[0].target, (IPv4Settings{{10, 0, 0, 102}, {255, 0, 0, 0}, {10, 0, 0, 1}, {10, 0, 0, 1}}));
  EXPECT_EQ(steps[1].kind, StepKind::change);
  // Row 3 changes nothing, so station 3 is already set.
  EXPECT_EQ(steps[2].kind, StepKind::already_set);
  EXPECT_EQ(steps[3].kind, StepKind::not_found);
  // A row whose MAC no station announced gets a step with no station.
  EXPECT_FALSE(steps[3].station);
}

TEST(CliCommandLine, ApplyTakesAPlanAndTheOptionsEveryCommandHas) {
  const std::vector<std::string> words{"apply", "-", "--dry-run", "--json", "--wait", "600", "--all-interfaces"};
  const auto parsed = ParseCommandLine(words);
  ASSERT_TRUE(std::holds_alternative<Command>(parsed));
  const auto* apply = std::get_if<ApplyCommand>(&std::get<Command>(parsed));
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->plan, "-");
  EXPECT_TRUE(apply->dry_run);
  EXPECT_TRUE(apply->json);
  // --wait is read as milliseconds.
  EXPECT_EQ(apply->discovery.wait, std::chrono::milliseconds(600));
  // --all-interfaces leaves the interface list empty.
  EXPECT_TRUE(apply->discovery.interfaces.empty());

  // Refused: no plan, two plans, --csv (not an apply option) and a deadline that is not a number.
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
