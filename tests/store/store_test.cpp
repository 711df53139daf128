// The store on its own: the events a sequence of searches gives rise to,
// labels, the first schema version brought up to date, files that are not
// ours or are damaged, and where the file lives.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/event_text.h"
#include "store/memory.h"
#include "store/store.h"
#include "store/store_location.h"
#include "tests/store/store_test_support.h"

namespace nimbrel::store {
namespace {

using testing::MadeSearch;
using testing::MadeStation;
using testing::ScratchFolder;

// A fixed instant, 1'800'000'000 seconds past the clock's epoch, so that stored times can be
// compared exactly. The first-version file below stores this same instant as 1800000000000, and
// the test expects it to read back as start.
const Clock::time_point start = Clock::time_point(std::chrono::seconds(1'800'000'000));

// Step n of a script gets Minute(n), so first_seen and gone_since can be matched to the step that
// set them.
Clock::time_point Minute(int n) { return start + std::chrono::minutes(n); }

// Keeps the order of the events, so that a whole step's expected kinds compare in one EXPECT_EQ.
std::vector<EventKind> KindsOf(const std::vector<StationEvent>& events) {
  std::vector<EventKind> kinds;
  for (const auto& event : events) kinds.push_back(event.kind);
  return kinds;
}

// Used both to prove a file was left byte for byte and to read a store so it can be damaged.
std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error text is copied before sqlite3_free, and the database is closed before the ASSERT,
// since a failing ASSERT returns from the function.
void RunSql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  const std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(code, SQLITE_OK) << text;
}

// The life of a site, one search at a time: each step's search and the
// events it must give rise to, in order.
TEST(StoreEvents, ScriptedSearchesGiveEachEvent) {
  ScratchFolder folder("events");
  Store store(folder.Path() / "stations.sqlite3");
  // a and b differ only in the last MAC byte and in their IP.
  const Announcement a = MadeStation(1, {10, 0, 0, 7});
  const Announcement b = MadeStation(2, {10, 0, 0, 8});
  Announcement a_moved = a;
  a_moved.ip = {10, 0, 0, 9};
  Announcement a_here = a_moved;
  a_here.ip = {10, 0, 0, 20};
  Announcement b_on_a = b;
  b_on_a.ip = a_moved.ip;  // b takes the address a has now: shared
  Announcement c = MadeStation(3, {10, 0, 0, 7});  // a's first address: reused

  // `what` names the step in failure messages; `events` is the expected kinds in the order
  // RecordSearch returns them.
  struct Step {
    const char* what;
    std::vector<Announcement> heard;
    std::vector<EventKind> events;
  };
  std::vector<Step> steps{
      {"both new", {a, b}, {EventKind::appeared, EventKind::appeared}},
      {"heard again unchanged", {a, b}, {}},
      {"a re-addressed by someone else", {a_moved, b}, {EventKind::changed}},
      {"b silent once", {a_moved}, {}},
      {"b silent twice: gone", {a_moved}, {EventKind::gone}},
      {"b silent again: told once", {a_moved}, {}},
      {"b back on a's address", {a_moved, b_on_a}, {EventKind::back, EventKind::changed, EventKind::shared}},
      {"c takes a's first address, which no one holds", {a_moved, b_on_a, c},
       {EventKind::appeared, EventKind::reused}},
  };
  // Step i runs at Minute(i), so b, heard in step 0, has first_seen Minute(0).
  int minute = 0;
  for (const Step& step : steps) {
    const auto events = store.RecordSearch(MadeSearch(step.heard), {}, Minute(minute++));
    EXPECT_EQ(KindsOf(events), step.events) << step.what;
  }

  const auto a_history = store.History(a.mac);
  // Only two steps touched a: its appearance and its move, listed newest first.
  ASSERT_EQ(a_history.size(), 2u);
  EXPECT_EQ(a_history[0].kind, EventKind::changed);  // newest first
  EXPECT_FALSE(a_history[0].here);
  EXPECT_EQ(a_history[0].before->ip, a.ip);
  EXPECT_EQ(a_history[0].after->ip, a_moved.ip);
  EXPECT_EQ(DescribeEvent(a_history[0]), "Changed elsewhere: IP was 10.0.0.7, now 10.0.0.9.");
  EXPECT_EQ(a_history[1].kind, EventKind::appeared);

  const auto b_history = store.History(b.mac);
  EXPECT_EQ(b_history[0].kind, EventKind::shared);
  // For a shared event, `other` is the station already holding the address.
  EXPECT_EQ(b_history[0].other, a.mac);
  EXPECT_EQ(store.History(c.mac)[0].other, a.mac);  // reused from a

  // Re-addressed by this PC: the request is remembered, and the change is "here".
  IPv4Settings asked = SettingsOf(a_here);
  // The configuration is recorded before the search that shows it, so that the change can be
  // matched to it and marked here.
  store.RecordConfiguration(a.mac, asked, true, Minute(minute++));
  const auto events = store.RecordSearch(MadeSearch({a_here, b_on_a, c}), {}, Minute(minute++));
  ASSERT_EQ(KindsOf(events), std::vector<EventKind>{EventKind::changed});
  EXPECT_TRUE(events[0].here);
  EXPECT_EQ(DescribeEvent(events[0]), "Changed here: IP was 10.0.0.9, now 10.0.0.20.");
  // Newest first: [0] is the change just seen, [1] is the request recorded before it.
  EXPECT_EQ(store.History(a.mac)[1].kind, EventKind::request);

  const auto b_stored = store.StationOf(b.mac);
  ASSERT_TRUE(b_stored);
  EXPECT_EQ(b_stored->first_seen, Minute(0));
  EXPECT_FALSE(b_stored->gone_since);
  // Eight scripted searches plus the one after the request make 9. RecordConfiguration adds no
  // search.
  EXPECT_EQ(store.SearchCount(), static_cast<std::int64_t>(steps.size()) + 1);
}

// Gone means missed through the adapter it was last heard on: a search
// through other adapters, one whose send failed there, or one without the
// adapter list misses no one.
TEST(StoreEvents, GoneOnlyWhenItsAdapterWasSearched) {
  ScratchFolder folder("gone");
  Store store(folder.Path() / "stations.sqlite3");
  const Announcement a = MadeStation(1, {10, 0, 0, 7});
  const Announcement b = MadeStation(2, {192, 168, 5, 7});
  // a is heard on the default eth1 and b on eth2.
  StationSearch first = MadeSearch({a, b});
  first.heard_on[1] = "eth2 (192.168.5.1/24)";
  store.RecordSearch(first, {}, Minute(0));

  StationSearch failed_on_eth1 = MadeSearch({});
  failed_on_eth1.trouble.failed_sends.push_back({"eth1 (10.0.0.1/24)", "Network is unreachable"});
  StationSearch routed = MadeSearch({});
  routed.trouble.adapter_list = "cannot read";
  // These are nine searches in all. Two misses would make a station gone, so any one of them
  // counted as a miss would have produced an event.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(store.RecordSearch(MadeSearch({}), {{"eth3"}}, Minute(1 + i)).empty());
    EXPECT_TRUE(store.RecordSearch(failed_on_eth1, {{"eth1"}}, Minute(1 + i)).empty());
    EXPECT_TRUE(store.RecordSearch(routed, {}, Minute(1 + i)).empty());
  }
  // failed_on_eth1 went through eth1 only; eth2's station was not searched for.
  store.RecordSearch(MadeSearch({}), {{"eth2"}}, Minute(10));
  // Only the second search through eth2 makes b gone. a stays, because eth1 was never searched
  // successfully.
  const auto events = store.RecordSearch(MadeSearch({}), {{"eth2"}}, Minute(11));
  ASSERT_EQ(KindsOf(events), std::vector<EventKind>{EventKind::gone});
  EXPECT_EQ(events[0].mac, b.mac);
  EXPECT_EQ(store.StationOf(b.mac)->gone_since, Minute(11));
  EXPECT_FALSE(store.StationOf(a.mac)->gone_since);
}

TEST(StoreLabels, SetClearAndKeptForAMacNotYetHeard) {
  ScratchFolder folder("labels");
  Store store(folder.Path() / "stations.sqlite3");
  const Announcement a = MadeStation(1, {10, 0, 0, 7});
  const Announcement b = MadeStation(2, {10, 0, 0, 8});
  // A label full of characters that spreadsheets, HTML and CSV give meaning to, expected back
  // unchanged.
  const std::string hostile = "=HYPERLINK(\"http://x\")\n<b>Roof</b>, \"north\"\xE2\x80\xAE";
  // A label for a MAC never heard adds no event; History() with no MAC lists all events.
  store.SetLabel(b.mac, hostile);  // never heard yet
  EXPECT_TRUE(store.History().empty());
  const auto events = store.RecordSearch(MadeSearch({a, b}), {}, Minute(0));
  EXPECT_EQ(KindsOf(events), (std::vector<EventKind>{EventKind::appeared, EventKind::appeared}));
  store.SetLabel(a.mac, "Roof north");
  // Labels come back in the order asked, with "" for a station the store has never seen.
  EXPECT_EQ(store.LabelsOf({a, b, MadeStation(3, {10, 0, 0, 9})}),
            (std::vector<std::string>{"Roof north", hostile, ""}));
  // Setting "" clears the label.
  store.SetLabel(a.mac, "");
  EXPECT_EQ(store.LabelsOf({a}), std::vector<std::string>{""});
  store.RecordSearch(MadeSearch({a, b}), {}, Minute(1));
  EXPECT_EQ(store.StationOf(b.mac)->label, hostile);  // a search keeps the user's names
}

// A file of the first version, as that version wrote it: brought up to date
// with its stations, labels and events kept.
TEST(StoreSchema, OpensAFileOfTheFirstVersion) {
  ScratchFolder folder("v1");
  const auto file = folder.Path() / "stations.sqlite3";
  // The integer 112394521857 is 0x001A2B3C4D01, MadeStation(1)'s MAC, and 167772167 is 10*2^24 +
  // 7, that is 10.0.0.7. user_version 1 marks the file as the first version.
  RunSql(file, R"sql(
    PRAGMA application_id = 1315791443;
    CREATE TABLE stations(mac INTEGER PRIMARY KEY, first_seen INTEGER, last_seen INTEGER, announced BLOB,
      ip INTEGER, adapter TEXT NOT NULL DEFAULT '', label TEXT NOT NULL DEFAULT '',
      missed INTEGER NOT NULL DEFAULT 0, gone_since INTEGER);
    CREATE INDEX stations_by_ip ON stations(ip);
    CREATE TABLE events(sequence INTEGER PRIMARY KEY, at INTEGER NOT NULL, mac INTEGER NOT NULL,
      kind INTEGER NOT NULL, before BLOB, after BLOB, other INTEGER, here INTEGER NOT NULL DEFAULT 0);
    CREATE INDEX events_by_mac ON events(mac);
    CREATE TABLE addresses(ip INTEGER PRIMARY KEY, mac INTEGER NOT NULL);
    CREATE TABLE counts(searches INTEGER NOT NULL);
    INSERT INTO counts VALUES(1);
    INSERT INTO stations VALUES(112394521857, 1800000000000, 1800000000000,
      X'5753303100000000000000000000000000000000', 167772167, 'eth1 (10.0.0.1/24)', 'Roof north', 0, NULL);
    INSERT INTO events VALUES(1, 1800000000000, 112394521857, 1, NULL,
      X'575330310A000007FFFFFF000A0000010A000001', NULL, 0);
    INSERT INTO addresses VALUES(167772167, 112394521857);
    PRAGMA user_version = 1;
  )sql");
  // Opening the file is what brings it up to the current schema.
  Store store(file);
  const MacBytes mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01};
  const auto station = store.StationOf(mac);
  ASSERT_TRUE(station);
  EXPECT_EQ(station->label, "Roof north");
  // The first version has no note column, so the upgraded file gives "" for it.
  EXPECT_EQ(station->note, "");
  EXPECT_EQ(station->first_seen, start);
  const auto history = store.History(mac);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].kind, EventKind::appeared);
  EXPECT_EQ(IPv4Text(history[0].after->ip), "10.0.0.7");
  EXPECT_EQ(IPv4Text(history[0].after->netmask), "255.255.255.0");
  EXPECT_EQ(store.SearchCount(), 1);
  store.SetNote(mac, "on the mast");
  EXPECT_EQ(store.StationOf(mac)->note, "on the mast");

  // user_version is read directly from the file to show that the upgrade was written and not only
  // applied in memory.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), store_schema_version);
  sqlite3_finalize(version);
  sqlite3_close(db);
}

// Files that are not a store of this version: each told in a sentence that
// names it and says it is kept, and left byte for byte as it was.
TEST(StoreFiles, ForeignDamagedAndNewerFilesAreToldAndKept) {
  ScratchFolder folder("bad");
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* told;
  };
  const auto text_file = [](const std::filesystem::path& file) { std::ofstream(file) << "name,ip\nroof,10.0.0.7\n"; };
  // 300 labels of 200 bytes make a file of many pages. Every seventh byte from offset 4112 on is
  // overwritten, so the file's start stays intact and the damage lies further in.
  const auto damaged = [](const std::filesystem::path& file) {
    {
      Store store(file);
      for (int i = 0; i < 300; ++i)
        store.SetLabel(MadeStation(static_cast<std::uint8_t>(i), {10, 0, 0, 1}).mac, std::string(200, 'x'));
    }
    std::string bytes = Bytes(file);
    for (std::size_t at = 4096 + 16; at < bytes.size(); at += 7) bytes[at] = static_cast<char>(0xA5);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };
  const std::vector<Case> cases{
      {"text.sqlite3", text_file, "is not a database"},
      {"foreign.sqlite3", [](const auto& file) { RunSql(file, "CREATE TABLE mine(x); INSERT INTO mine VALUES(1);"); },
       "belongs to another program"},
      {"newer.sqlite3",
       [](const auto& file) {
         // The application id is the same as in the first-version file, but user_version 99 is
         // meant to exceed the store's own version.
         RunSql(file, "PRAGMA application_id = 1315791443; CREATE TABLE later(x); PRAGMA user_version = 99;");
       },
       "was written by a newer version of this program"},
      {"damaged.sqlite3", damaged, "is damaged"},
  };
  for (const Case& bad : cases) {
    const auto file = folder.Path() / bad.name;
    // For each case, the file is made, then two searches are run through Memory: the problem must
    // be told once, labels still answer "", and the file must stay unchanged.
    bad.make(file);
    const std::string before = Bytes(file);
    std::vector<std::string> told;
    Memory memory(file, [&](const std::string& sentence) { told.push_back(sentence); });
    const Announcement a = MadeStation(1, {10, 0, 0, 7});
    memory.RecordSearch(MadeSearch({a}), {});
    memory.RecordSearch(MadeSearch({a}), {});
    EXPECT_EQ(memory.LabelsOf({a}), std::vector<std::string>{""});
    ASSERT_EQ(told.size(), 1u) << bad.name;
    EXPECT_NE(told[0].find(file.string()), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(bad.told), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("left as it is"), std::string::npos) << told[0];
    EXPECT_EQ(Bytes(file), before) << bad.name;
  }
}

TEST(StoreFiles, TheFileAndItsFolderAreTheUsersAlone) {
  ScratchFolder folder("modes");
  // Neither folder exists yet, so the store must create them.
  const auto file = folder.Path() / "data" / "nimbrel" / "stations.sqlite3";
  { Store store(file); store.SetLabel(MadeStation(1, {10, 0, 0, 7}).mac, "x"); }
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // Only the file and its immediate folder are checked.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(StoreFiles, WhereTheFileLives) {
  // The variables are saved so they can be restored at the end. EXPECT, not ASSERT, is used so
  // that a failure still reaches the restore.
  const auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto store = saved("NIMBREL_STORE");
  const auto data = saved("XDG_DATA_HOME");
  const auto home = saved("HOME");
  ::unsetenv("NIMBREL_STORE");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // An absolute XDG_DATA_HOME gives <it>/nimbrel/stations.sqlite3.
  EXPECT_EQ(DefaultStoreFile(), std::filesystem::path("/srv/data/nimbrel/stations.sqlite3"));
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  ::setenv("HOME", "/home/keeper", 1);
  // With XDG_DATA_HOME ignored, the file falls back to HOME/.local/share/nimbrel.
  EXPECT_EQ(DefaultStoreFile(), std::filesystem::path("/home/keeper/.local/share/nimbrel/stations.sqlite3"));
  ::setenv("NIMBREL_STORE", "/tmp/site.sqlite3", 1);
  // NIMBREL_STORE wins over both other variables and is used as it stands.
  EXPECT_EQ(DefaultStoreFile(), std::filesystem::path("/tmp/site.sqlite3"));
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  };
  restore("NIMBREL_STORE", store);
  restore("XDG_DATA_HOME", data);
  restore("HOME", home);
}

}  // namespace
}  // namespace nimbrel::store
