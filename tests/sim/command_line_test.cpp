// nimbrel-sim as a program: its command line, its exit status and how it
// stops. Runs it directly in this test's (private) network namespace.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "simulator.h"
#include "udp_port.h"

namespace nimbrel::test {
namespace {

// The time limit given to every wait in this file.
constexpr std::chrono::seconds patience{5};

// One run of nimbrel-sim with its output captured.
ChildProcess Sim(std::vector<std::string> arguments) {
  // Puts the simulator's path in front as the program name, so callers pass only options. Because
  // arguments is taken by value, the insert leaves the caller's vector unchanged.
  arguments.insert(arguments.begin(), SimulatorPath());
  return ChildProcess(std::move(arguments));
}

// --help must exit 0 and print every option in the argument shape listed, plus the three message
// names. Streaming option into the expectation makes a failure name the missing entry.
TEST(SimCommandLine, HelpDocumentsEveryOption) {
  auto program = Sim({"--help"});
  ASSERT_EQ(program.Wait(patience), 0);
  for (const char* option : {"--stations",
                             "--station ID,IP,GATEWAY,MASK,DNS,MAC",
                             "--log",
                             "--state",
                             "--duration",
                             "--port",
                             "--tool-port",
                             "--reply-to broadcast|sender",
                             "--delay",
                             "--pause",
                             "--extra-bytes",
                             "--twice",
                             "--oversize-after",
                             "--empty-after",
                             "--short-after",
                             "--short-length",
                             "--flood",
                             "--config-reply normal|none|lower|short",
                             "--config-delay",
                             "--config-silent MAC",
                             "--config-deaf MAC",
                             "--loss P",
                             "--seed S",
                             "--help",
                             "SRCH",
                             "SETQ",
                             "SETR"})
    EXPECT_NE(program.out().find(option), std::string::npos) << option;
}

// Each command line must be refused. The cases cover unknown words, missing or non-numeric values,
// out-of-range numbers, ids of three or five characters or with non-ASCII bytes, malformed
// addresses and MACs, and a value joined to a flag with '='.
TEST(SimCommandLine, BadCommandLinesExitWithStatus2) {
  const std::string mac = "00:11:22:33:44:55";
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"stray"},
      {"--stations"},
      {"--stations", "x"},
      {"--stations", "-1"},
      {"--stations", "70000"},
      {"--station", "ABC,1.2.3.4,1.2.3.1,255.0.0.0,1.2.3.1," + mac},
      {"--station", "ABCDE,1.2.3.4,1.2.3.1,255.0.0.0,1.2.3.1," + mac},
      {"--station", "AB\xC3\xA9,1.2.3.4,1.2.3.1,255.0.0.0,1.2.3.1," + mac},
      {"--station", "ABC1,1.2.3.256,1.2.3.1,255.0.0.0,1.2.3.1," + mac},
      {"--station", "ABC1,1.2.3,1.2.3.1,255.0.0.0,1.2.3.1," + mac},
      {"--station", "ABC1,1.2.3.4,1.2.3.1,255.0.0.0," + mac},
      {"--station", "ABC1,1.2.3.4,1.2.3.1,255.0.0.0,1.2.3.1,00:11:22:33:44"},
      {"--station", "ABC1,1.2.3.4,1.2.3.1,255.0.0.0,1.2.3.1,00:11:22:33:44:5G"},
      {"--station", "ABC1,1.2.3.4,1.2.3.1,255.0.0.0,1.2.3.1,00_11_22_33_44_55"},
      {"--duration", "0"},
      {"--duration", "soon"},
      {"--port", "0"},
      {"--tool-port", "65536"},
      {"--reply-to", "everybody"},
      {"--delay", "1.5"},
      {"--extra-bytes", "65482"},
      {"--short-length", "27"},
      {"--oversize-after", "-1"},
      {"--config-reply", "SETR"},
      {"--config-silent", "02.4E.42.00.00"},
      {"--config-deaf", "02.4E.42.00.00"},
      {"--loss", "1.5"},
      {"--loss", "-0.1"},
      {"--loss", "nan"},
      {"--seed", "-1"},
      {"--twice=yes"},
  };
  // Joins the words with spaces for SCOPED_TRACE, so a failure shows the command line that caused
  // it.
  for (const auto& arguments : cases) {
    std::string shown;
    for (const auto& word : arguments) shown += word + " ";
    SCOPED_TRACE(shown);
    auto program = Sim(arguments);
    // Status 2 marks a bad command line, as opposed to the status 1 that the held-port test
    // expects for a failure at run time.
    EXPECT_EQ(program.Wait(patience), 2);
    EXPECT_NE(program.err().find("nimbrel-sim: "), std::string::npos);
    // A refused command line may write only to stderr, and that message carries the program-name
    // prefix checked above.
    EXPECT_EQ(program.out(), "");
  }
}

// nimbrel reads a MAC and an address typed by hand with the same rules
// (tests/cli): one separator throughout, leading zeros taken as decimal.
TEST(SimCommandLine, StationAddressesAndMacsAsNimbrelReadsThem) {
  // The process id in the directory name stops concurrent runs of this test from sharing files.
  const auto directory = std::filesystem::temp_directory_path() / ("sim-station-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string state = directory / "stations.jsonl";
  const struct {
    std::string ip;
    std::string mac;
    std::string announced;  // the state line's address and MAC; empty: refused
  } cases[] = {
      {"10.0.0.5", "00.1A.2B.3C.4D.5E", R"("mac":"00.1A.2B.3C.4D.5E","ip":"10.0.0.5")"},
      {"000255.0.0.1", "00:1a:2b:3c:4d:5e", R"("mac":"00.1A.2B.3C.4D.5E","ip":"255.0.0.1")"},
      {"010.000.000.005", "00-1A-2B-3C-4D-5E", R"("mac":"00.1A.2B.3C.4D.5E","ip":"10.0.0.5")"},
      {"10.0.0.5", "00:1A-2B.3C:4D:5E", ""},
      {"10.0.0.5", "00.1A.2B.3C.4D:5E", ""},
      {"10.0.0.0256", "00.1A.2B.3C.4D.5E", ""},
      {"0x0a.0.0.1", "00.1A.2B.3C.4D.5E", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip + " " + c.mac);
    // The file is removed before each case, so a line left by the previous case cannot pass as
    // this one's.
    std::filesystem::remove(state);
    // --duration 0.01 makes each accepted case exit by itself, so Wait gets its status without a
    // signal.
    auto program = Sim({"--station", "ABCD," + c.ip + ",10.0.0.1,255.0.0.0,10.0.0.1," + c.mac, "--state", state,
                        "--duration", "0.01"});
    if (c.announced.empty()) {
      EXPECT_EQ(program.Wait(patience), 2);
      // The error quotes the refused --station value; the check matches it up to the station id.
      EXPECT_NE(program.err().find("--station 'ABCD,"), std::string::npos) << program.err();
      continue;
    }
    EXPECT_EQ(program.Wait(patience), 0) << program.err();
    std::ifstream state_file(state);
    std::string line;
    // ABCD is the only station, so its line is the first line of the state file.
    std::getline(state_file, line);
    EXPECT_NE(line.find(c.announced), std::string::npos) << line;
  }
  std::filesystem::remove_all(directory);
}

TEST(SimCommandLine, StopsCleanlyOnSignalOrAtTheEndOfItsDuration) {
  const auto directory = std::filesystem::temp_directory_path() / ("sim-stop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string log = directory / "received.jsonl";
  const std::string state = directory / "stations.jsonl";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Used as a bool at the signal step; nonzero is the signal number to send.
    int signal;  // 0: let --duration end it
    // When true, the case first makes the simulator answer, so that the signal arrives inside a
    // 60000 ms pause.
    bool in_long_pause;
  };
  const Case cases[] = {
      {"SIGTERM", {}, SIGTERM, false},
      {"SIGINT", {}, SIGINT, false},
      {"SIGTERM during a long pause", {"--pause", "60000", "--reply-to", "sender"}, SIGTERM, true},
      {"duration", {"--duration", "0.2"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"--log", log, "--state", state};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto program = Sim(arguments);
    // Datagrams and signals are sent only after the ready line, so they reach a simulator that has
    // finished starting.
    ASSERT_TRUE(program.WaitForOutput("nimbrel-sim: ready\n", patience));
    if (c.in_long_pause) {
      // The request goes from port 8444 to device port 1444 on loopback. With --reply-to sender,
      // answers come back to this port.
      UdpPort tool(8444);
      tool.SendTo({0x53, 0x52, 0x43, 0x48}, "127.0.0.1", 1444);
      // Only one answer arrives within the 1000 given to Collect, because the next one waits out
      // the 60000 pause.
      ASSERT_EQ(tool.Collect(1000).size(), 1u);  // the first answer, then the pause
    }
    if (c.signal) program.Signal(c.signal);
    EXPECT_EQ(program.Wait(patience), 0);
    EXPECT_EQ(program.out(), "nimbrel-sim: ready\n");
    std::ifstream state_file(state);
    std::stringstream contents;
    contents << state_file.rdbuf();
    const std::string lines = contents.str();
    EXPECT_TRUE(lines.starts_with(R"({"id":"S001",)")) << lines;
    // One newline per default station; a partly written state would have fewer.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    EXPECT_FALSE(std::filesystem::exists(state + ".tmp"));
    if (c.in_long_pause) {
      std::ifstream log_file(log);
      std::string first;
      std::getline(log_file, first);
      // The request received before the signal must be the log's first line, with its sender,
      // length 4 and its bytes in hex.
      EXPECT_NE(first.find(R"("from":"127.0.0.1:8444","length":4,"hex":"53524348"})"), std::string::npos) << first;
    }
  }
  std::filesystem::remove_all(directory);
}

// The holder binds port 1444 on every address of this namespace, so the simulator's own bind of
// its default device port fails. That failure gives status 1, separate from the 2 for usage
// errors.
TEST(SimCommandLine, PortHeldWithoutAddressReuseFailsWithStatus1) {
  // A holder that did not ask for address reuse, as the tool's own endpoint does.
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(1444);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  auto program = Sim({});
  // The holder is closed only after the simulator has exited, so the port stays taken for the
  // whole run.
  EXPECT_EQ(program.Wait(patience), 1);
  EXPECT_NE(program.err().find("cannot bind UDP port 1444"), std::string::npos) << program.err();
  ::close(holder);
}

}  // namespace
}  // namespace nimbrel::test
