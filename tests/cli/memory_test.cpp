// nimbrel's memory of the site against nimbrel-sim: labels in every list,
// hostile label text kept as text, history and discover --changes through a
// site's life (new, changed here and elsewhere, gone, back), --no-store.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "nimbrel_process.h"
#include "simulator.h"

namespace nimbrel::test {
namespace {

using nlohmann::json;

// A store file of this test's own.
class StoreFile {
 public:
  // The folder name carries the steady clock's tick count, so tests run at different moments do
  // not share one store; the folder is made at once because nimbrel is only given a file path
  // inside it.
  StoreFile()
      : folder_(std::filesystem::temp_directory_path() /
                ("nimbrel-cli-memory-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    std::filesystem::create_directories(folder_);
  }
  ~StoreFile() {
    // remove_all reports through the error code instead of throwing, so a folder that cannot be
    // removed never makes the destructor throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Only the path is formed here; the file itself is not created, and the damaged-store test
  // writes it before nimbrel sees it.
  std::string Path() const { return (folder_ / "stations.sqlite3").string(); }

 private:
  std::filesystem::path folder_;
};

// The words come by value, so putting "--store <path>" ahead of the command changes only this
// copy; every call with one StoreFile then reads and writes the same memory.
Outcome RunRemembering(const StoreFile& store, std::vector<std::string> words) {
  words.insert(words.begin(), {"--store", store.Path()});
  return RunNimbrel(words);
}

// The MAC that the ABC1 row carries in the expected CSV below.
const std::string abc1_mac = "00.1A.2B.3C.4D.5E";

TEST(CliMemory, ALabelShowsInEveryListAndStaysText) {
  // NIMBREL_CLI makes the tests run another build in place of the one built here, as
  // nimbrel_process.cpp shows.
  if (std::getenv("NIMBREL_CLI"))
    GTEST_SKIP() << "nimbrel.exe reads its command line in the system's code page, so a label beyond it is not kept "
                    "as typed: the Windows half of labels is still open.";
  StoreFile store;
  // ABC1 plus one generated station, which the expected CSV lists as S002.
  Simulator simulator({"--station", abc1_station, "--stations", "1"});
  // The label starts with '=', holds a comma, double quotes and markup, and ends in UTF-8 text, so
  // each output format has something of its own to keep as text.
  const std::string hostile = "=1+2,\"<b>Roof</b>\" n\xC3\xB6rd";
  const Outcome labelled = RunRemembering(store, {"label", abc1_mac, hostile});
  ASSERT_EQ(labelled.status, 0) << labelled.err;

  const Outcome csv = RunRemembering(store, {"discover", "--csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const std::string adapter = "nb-pc (192.168.1.10/24)";
  // The label column appears once a station has a label. Traced: the field gets a leading ' guard
  // because it starts with '=', each inner " doubles to "", and the whole field is quoted because
  // of the comma; S002 has an empty label field.
  EXPECT_EQ(csv.out,
            "id,ip,gateway,netmask,dns,mac,label,adapter\n"
            "ABC1,192.168.1.50,192.168.1.1,255.255.255.0,10.0.0.1,00.1A.2B.3C.4D.5E,"
            "\"'=1+2,\"\"<b>Roof</b>\"\" n\xC3\xB6rd\"," + adapter + "\n"
            "S002,10.0.0.102,10.0.0.1,255.0.0.0,10.0.0.1,02.4E.42.00.00.02,," + adapter + "\n");

  const Outcome listed = RunRemembering(store, {"discover", "--json"});
  EXPECT_NE(listed.out.find("n\\u00f6rd"), std::string::npos) << listed.out;  // ASCII only, as JSON escapes it
  const json stations = json::parse(listed.out);
  // Parsed back, the JSON label is exactly the text given, with no guard quote.
  EXPECT_EQ(stations.at(0).at("label"), hostile);
  EXPECT_EQ(stations.at(1).at("label"), "");

  const Outcome table = RunRemembering(store, {"discover"});
  // The table shows the label as typed, with neither the CSV guard nor doubled quotes.
  EXPECT_NE(table.out.find("MAC Addr           Label"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("00.1A.2B.3C.4D.5E  =1+2,\"<b>Roof</b>\" n"), std::string::npos) << table.out;

  // Without the memory, the list is as it always was.
  const Outcome forgetting = RunNimbrel({"discover", "--csv", "--no-store"});
  // Only the header line is compared: without a store there is no label column at all.
  EXPECT_EQ(forgetting.out.substr(0, forgetting.out.find('\n')), "id,ip,gateway,netmask,dns,mac,adapter");

  // Cleared by an empty text: the column goes.
  ASSERT_EQ(RunRemembering(store, {"label", abc1_mac, ""}).status, 0);
  // With the only label cleared, no station has one and the header drops the column again.
  const Outcome cleared = RunRemembering(store, {"discover", "--csv"});
  EXPECT_EQ(cleared.out.substr(0, cleared.out.find('\n')), "id,ip,gateway,netmask,dns,mac,adapter");
}

// Picks the "event" field of each event in order; at() throws when an event lacks that field.
std::vector<std::string> KindsOf(const json& events) {
  std::vector<std::string> kinds;
  for (const auto& event : events) kinds.push_back(event.at("event"));
  return kinds;
}

// The life of a site as a keeper sees it: what changed since the last
// search, and exit status 1 when anything did.
TEST(CliMemory, ChangesAndHistoryThroughASitesLife) {
  // A fresh store, so the first search finds every station new.
  StoreFile store;
  // ABC1 plus two generated stations: three in all.
  const std::vector<std::string> site{"--station", abc1_station, "--stations", "2"};
  // Held in an optional so the simulator can be destroyed and rebuilt with another site; each
  // reset below ends the old one before emplace starts the next.
  std::optional<Simulator> simulator(std::in_place, site);
  // Exit status 1 means something changed and 0 nothing; the body is parsed either way, so it must
  // always be JSON.
  const auto changes = [&](int status) {
    const Outcome outcome = RunRemembering(store, {"discover", "--changes", "--json"});
    EXPECT_EQ(outcome.status, status) << outcome.err;
    return json::parse(outcome.out);
  };
  EXPECT_EQ(KindsOf(changes(1)), (std::vector<std::string>{"new", "new", "new"}));
  // Nothing changed since the last search: an empty array and status 0.
  EXPECT_EQ(changes(0), json::array());

  // S003 switched off: gone after two searches that missed it, back when it returns.
  simulator.reset();
  simulator.emplace(std::vector<std::string>{"--station", abc1_station, "--stations", "1"});
  // The first search that misses S003 reports nothing; only the second one below reports it gone.
  EXPECT_EQ(changes(0), json::array());
  const json gone = changes(1);
  ASSERT_EQ(KindsOf(gone), std::vector<std::string>{"gone"});
  EXPECT_EQ(gone.at(0).at("mac"), "02.4E.42.00.00.03");
  simulator.reset();
  simulator.emplace(site);
  const json back = changes(1);
  ASSERT_EQ(KindsOf(back), std::vector<std::string>{"back"});

  // Re-addressed by this PC, then by another PC that keeps no memory of ours.
  ASSERT_EQ(RunRemembering(store, {"config", abc1_mac, "--ip", "192.168.1.60"}).status, 0);
  const json here = changes(1);
  ASSERT_EQ(KindsOf(here), std::vector<std::string>{"changed"});
  EXPECT_TRUE(here.at(0).at("here"));
  // With --no-store this run leaves no record, so the memory still holds .60 and the next search
  // sees .61 as changed elsewhere.
  ASSERT_EQ(RunNimbrel({"--no-store", "config", abc1_mac, "--ip", "192.168.1.61"}).status, 0);
  const json elsewhere = changes(1);
  ASSERT_EQ(KindsOf(elsewhere), std::vector<std::string>{"changed"});
  EXPECT_FALSE(elsewhere.at(0).at("here"));
  EXPECT_EQ(elsewhere.at(0).at("before").at("ip"), "192.168.1.60");
  EXPECT_EQ(elsewhere.at(0).at("after").at("ip"), "192.168.1.61");
  EXPECT_EQ(elsewhere.at(0).at("text"), "Changed elsewhere: IP was 192.168.1.60, now 192.168.1.61.");

  // One station's history, newest first, the request sent among it.
  const Outcome history = RunRemembering(store, {"history", abc1_mac, "--json"});
  EXPECT_EQ(history.status, 0) << history.err;
  // ABC1's own history, newest first: the change elsewhere, the change here, the request that
  // caused it, and its first sighting.
  EXPECT_EQ(KindsOf(json::parse(history.out)), (std::vector<std::string>{"changed", "changed", "request", "new"}));
  const Outcome table = RunRemembering(store, {"history", abc1_mac});
  EXPECT_NE(table.out.find("Changed here: IP was 192.168.1.50, now 192.168.1.60."), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Configuration request sent (IP 192.168.1.60"), std::string::npos) << table.out;
}

// An address taken from a station that no longer holds it is reused; one
// that another station announces too is shared.
TEST(CliMemory, AddressesSharedAndReused) {
  StoreFile store;
  // Gateway, netmask and dns shared by every station, with the commas either side so an id, IP and
  // MAC complete a --station line.
  const std::string tail = ",192.168.1.1,255.255.255.0,10.0.0.1,";
  const auto station = [&](const char* id, const char* ip, const char* mac) {
    return std::vector<std::string>{"--station", std::string(id) + "," + ip + tail + mac};
  };
  // "--stations 0" leaves only the stations listed here in the site.
  const auto site = [&](std::vector<std::vector<std::string>> stations) {
    std::vector<std::string> words{"--stations", "0"};
    for (const auto& one : stations) words.insert(words.end(), one.begin(), one.end());
    return words;
  };
  // Every step below changes something, so each search must exit with status 1.
  const auto changes = [&] {
    const Outcome outcome = RunRemembering(store, {"discover", "--changes", "--json"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    return json::parse(outcome.out);
  };
  std::optional<Simulator> simulator(std::in_place, site({station("A001", "192.168.1.50", "00.1A.2B.3C.4D.01")}));
  changes();
  simulator.reset();
  // A001 moves from .50 to .70 and B002 takes .50: A001 changed, B002 new, and B002 reuses the
  // address A001 held.
  simulator.emplace(site({station("A001", "192.168.1.70", "00.1A.2B.3C.4D.01"),
                          station("B002", "192.168.1.50", "00.1A.2B.3C.4D.02")}));
  const json reused = changes();
  ASSERT_EQ(KindsOf(reused), (std::vector<std::string>{"changed", "new", "reused"}));
  EXPECT_EQ(reused.at(2).at("mac"), "00.1A.2B.3C.4D.02");
  EXPECT_EQ(reused.at(2).at("other"), "00.1A.2B.3C.4D.01");
  simulator.reset();
  // C003 announces .70, which A001 still holds, so the address is shared instead of reused.
  simulator.emplace(site({station("A001", "192.168.1.70", "00.1A.2B.3C.4D.01"),
                          station("B002", "192.168.1.50", "00.1A.2B.3C.4D.02"),
                          station("C003", "192.168.1.70", "00.1A.2B.3C.4D.03")}));
  const json shared = changes();
  ASSERT_EQ(KindsOf(shared), (std::vector<std::string>{"new", "shared"}));
  EXPECT_EQ(shared.at(1).at("other"), "00.1A.2B.3C.4D.01");
  EXPECT_EQ(shared.at(1).at("text"), "Address shared with 00.1A.2B.3C.4D.01.");
}

TEST(CliMemory, APlanStoresItsLabels) {
  StoreFile store;
  Simulator simulator({"--station", abc1_station, "--stations", "1"});
  // The plan sits in the store's folder, so the StoreFile destructor removes it too.
  const auto plan = std::filesystem::path(store.Path()).parent_path() / "plan.csv";
  {
    std::ofstream file(plan);
    // ABC1's label is written with the CSV guard quote, as a spreadsheet would save "=Roof north".
    file << "mac,label\n" << abc1_mac << ",'=Roof north\n02.4E.42.00.00.02,Mast\n";
  }
  const Outcome applied = RunRemembering(store, {"apply", plan.string()});
  EXPECT_EQ(applied.status, 0) << applied.err;
  // The JSON list follows the simulator's order: ABC1 first, the generated station second.
  const json stations = json::parse(RunRemembering(store, {"discover", "--json"}).out);
  EXPECT_EQ(stations.at(0).at("label"), "=Roof north");  // the guard removed as the plan is read
  EXPECT_EQ(stations.at(1).at("label"), "Mast");
}

TEST(CliMemory, ADamagedStoreIsToldOnceAndTheStationsStillListed) {
  StoreFile store;
  { std::ofstream(store.Path()) << "not a database\n"; }
  Simulator simulator({"--stations", "1"});
  const Outcome listed = RunRemembering(store, {"discover", "--csv"});
  EXPECT_EQ(listed.status, 0);
  // With the store unusable nothing is remembered, so no label column appears.
  EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')), "id,ip,gateway,netmask,dns,mac,adapter");
  const std::string told = "nimbrel: warning: The station memory \"" + store.Path() +
                           "\" is not a database. It is left as it is, and nothing is remembered in this run.\n";
  EXPECT_EQ(listed.err.substr(0, told.size()), told);
  // Searching for "memory" past the warning checks that the warning was written only once.
  EXPECT_EQ(listed.err.find("memory", told.size()), std::string::npos);  // told once
  const Outcome history = RunRemembering(store, {"history"});
  // Status 4, the value run_tool_test ties to exit_other_failure.
  EXPECT_EQ(history.status, 4);
  std::ifstream kept(store.Path());
  // The damaged file is compared byte for byte, so nimbrel must not have rewritten or replaced it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a database\n");
}

}  // namespace
}  // namespace nimbrel::test
