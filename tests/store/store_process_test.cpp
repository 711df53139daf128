// The store among processes and against the system: two processes writing
// at once, a process killed at random points while it writes, a full disk
// and a read-only folder. main() enters a mount namespace of its own first,
// so that the small file systems mounted here are seen by no one else.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "store/memory.h"
#include "store/store.h"
#include "tests/store/store_test_support.h"

namespace nimbrel::store {
namespace {

using testing::MadeSearch;
using testing::MadeStation;
using testing::ScratchFolder;

// A tmpfs of `size` at a fresh folder; `options` such as "size=256k".
void MountTmpfs(const std::filesystem::path& at, const std::string& options) {
  std::filesystem::create_directories(at);
  ASSERT_EQ(::mount("nimbrel-store-test", at.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
}

std::string IntegrityOf(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  sqlite3_stmt* check = nullptr;
  std::string result = "no answer";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW)
    result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
  sqlite3_finalize(check);
  sqlite3_close(db);
  return result;
}

// A search of `count` stations from `first` on, `changed` of them re-addressed.
StationSearch SearchOf(int first, int count, int generation) {
  std::vector<Announcement> stations;
  for (int i = 0; i < count; ++i) {
    const int number = first + i;
    Announcement station = MadeStation(static_cast<std::uint8_t>(number & 0xFF),
                                       {10, static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number),
                                        static_cast<std::uint8_t>(10 + (i % 7 == 0 ? generation % 200 : 0))});
    station.mac[4] = static_cast<std::uint8_t>(number >> 8);
    stations.push_back(station);
  }
  return MadeSearch(stations);
}

TEST(StoreProcesses, TwoProcessesWriteAtOnceAndLoseNothing) {
  ScratchFolder folder("two");
  const auto file = folder.Path() / "stations.sqlite3";
  constexpr int searches_each = 40;
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        Store store(file);
        for (int n = 0; n < searches_each; ++n) {
          store.RecordSearch(SearchOf(writer * 1000, 50, n), {{"eth9"}}, Clock::now());
          store.SetLabel(MadeStation(static_cast<std::uint8_t>(n), {10, 0, 0, 1}).mac,
                         "writer " + std::to_string(writer) + " " + std::to_string(n));
        }
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "writer %d: %s\n", writer, failure.what());
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(IntegrityOf(file), "ok");
  Store store(file);
  EXPECT_EQ(store.SearchCount(), 2 * searches_each);
  std::size_t heard = 0;
  for (const auto& station : store.Stations()) heard += station.first_seen ? 1 : 0;
  EXPECT_EQ(heard, 100u);
}

// Killed anywhere, opening, creating the tables or in a search's
// transaction: the file opens, passes the integrity check, and has every
// search the writer finished, and at most the one it was writing besides.
TEST(StoreProcesses, KilledWhileWritingLosesAtMostTheSearchBeingWritten) {
  ScratchFolder folder("kill");
  const auto file = folder.Path() / "stations.sqlite3";
  std::mt19937 random(20261213);
  std::int64_t remembered = 0;
  constexpr int kills = 200;
  for (int round = 0; round < kills; ++round) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      try {
        Store store(file);
        for (int n = 0;; ++n) {
          store.RecordSearch(SearchOf(0, 200, round * 1000 + n), {}, Clock::now());
          const char done = 'd';  // one byte for each search committed
          if (::write(pipe_ends[1], &done, 1) != 1) ::_exit(2);
        }
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "writer: %s\n", failure.what());
        ::_exit(1);
      }
    }
    ::close(pipe_ends[1]);
    ::usleep(std::uniform_int_distribution<unsigned>(0, 40'000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself at round " << round;
    std::int64_t committed = 0;
    char bytes[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0;) committed += got;
    ::close(pipe_ends[0]);

    ASSERT_EQ(IntegrityOf(file), "ok") << "round " << round;
    Store store(file);
    const std::int64_t now = store.SearchCount();
    ASSERT_GE(now, remembered + committed) << "round " << round;
    ASSERT_LE(now, remembered + committed + 1) << "round " << round;
    remembered = now;
  }
  EXPECT_GT(remembered, 0);
}

// A disk that fills while the store writes: told once, and the searches
// after it go on without memory; the file stays sound.
TEST(StoreFiles, AFullDiskIsToldOnce) {
  ScratchFolder folder("full");
  const auto disk = folder.Path() / "disk";
  MountTmpfs(disk, "size=256k,mode=0700");
  std::vector<std::string> told;
  {
    Memory memory(disk / "stations.sqlite3", [&](const std::string& sentence) { told.push_back(sentence); });
    for (int n = 0; n < 400; ++n) memory.RecordSearch(SearchOf(n * 50, 50, n), {});
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("the disk is full"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("the stations are still listed"), std::string::npos) << told[0];
  EXPECT_EQ(IntegrityOf(disk / "stations.sqlite3"), "ok");

  // A disk already full when the store is first made.
  const auto full = folder.Path() / "full";
  MountTmpfs(full, "size=64k,mode=0700");
  { std::ofstream(full / "filler", std::ios::binary) << std::string(256 * 1024, 'x'); }
  told.clear();
  Memory memory(full / "stations.sqlite3", [&](const std::string& sentence) { told.push_back(sentence); });
  memory.RecordSearch(SearchOf(0, 10, 0), {});
  memory.RecordSearch(SearchOf(0, 10, 1), {});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("the disk is full"), std::string::npos) << told[0];
  ::umount2(full.c_str(), MNT_DETACH);
  ::umount2(disk.c_str(), MNT_DETACH);
}

TEST(StoreFiles, AReadOnlyFolderIsToldOnce) {
  ScratchFolder folder("readonly");
  const auto disk = folder.Path() / "disk";
  MountTmpfs(disk, "size=1m,mode=0700");
  const auto file = disk / "stations.sqlite3";
  {
    Store store(file);
    store.SetLabel(MadeStation(1, {10, 0, 0, 7}).mac, "Roof north");
  }
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  for (const auto& name : {file, disk / "new" / "stations.sqlite3"}) {
    std::vector<std::string> told;
    Memory memory(name, [&](const std::string& sentence) { told.push_back(sentence); });
    memory.RecordSearch(SearchOf(0, 10, 0), {});
    memory.RecordSearch(SearchOf(0, 10, 1), {});
    ASSERT_EQ(told.size(), 1u) << name;
    EXPECT_NE(told[0].find(name.string()), std::string::npos) << told[0];
  }
  ::umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace nimbrel::store

int main(int argc, char** argv) {
  // Mounts made here stay in this process's namespace.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "store_process_tests: cannot enter a mount namespace of its own: %s\n",
                 std::strerror(errno));
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
