// nimbrel takes the broker and the site from the user's settings file when
// the options leave them out, and the options win. No broker answers here:
// the broker named is a closed port of this test's own network, so which
// one nimbrel tried shows in its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nimbrel_process.h"

namespace nimbrel::test {
namespace {

// $XDG_CONFIG_HOME/nimbrel/broker.conf of this test's own, with no session
// bus, so that no keyring of the machine's is asked.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under Wine the file would be in %APPDATA% of the prefix that each run
    // copies for itself, out of this test's reach.
    if (std::getenv("NIMBREL_CLI_UNDER_WINE")) GTEST_SKIP() << "nimbrel.exe reads the settings file of its Wine prefix";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "nimbrel");
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    ::setenv("XDG_RUNTIME_DIR", "", 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder_);
  }
  void Write(const std::string& text) { std::ofstream(folder_ / "nimbrel" / "broker.conf") << text; }
  std::string Path() const { return (folder_ / "nimbrel" / "broker.conf").string(); }

 private:
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() / "nimbrel-cli-broker-settings";
};

TEST_F(SettingsFile, TheBrokerAndSiteComeFromTheFileAndOptionsWin) {
  Write("broker = mqtts://127.0.0.1:7\nsite = north\nuser = tech\n");
  const struct {
    std::vector<std::string> words;
    const char* broker_tried;
  } cases[] = {
      {{"discover", "--remote", "--json"}, "127.0.0.1:7"},
      {{"sites"}, "127.0.0.1:7"},
      {{"check", "--site", "south"}, "127.0.0.1:7"},
      {{"discover", "--broker", "mqtts://127.0.0.1:9"}, "127.0.0.1:9"},
  };
  for (const auto& [words, broker_tried] : cases) {
    const Outcome outcome = RunNimbrel(words);
    EXPECT_EQ(outcome.status, 3) << words.front() << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(broker_tried), std::string::npos) << outcome.err;
  }
  // Without --remote, --site or --broker the command stays on this segment.
  const Outcome local = RunNimbrel({"discover", "--json", "--no-store"});
  EXPECT_EQ(local.status, 0) << local.err;
}

TEST_F(SettingsFile, WhatNeitherGivesIsAskedForByName) {
  const struct {
    const char* file;
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {"", {"discover", "--remote"}, "which broker? Give --broker URL, or keep it in "},
      {"site = north\n", {"sites"}, "which broker?"},
      {"broker = mqtts://127.0.0.1:7\n", {"discover", "--remote"}, "which site? Give --site NAME, or keep it in "},
      {"broker = mqtts://127.0.0.1:7\nsite = north\nkey = k.pem\n", {"discover", "--remote"}, "--key needs --cert"},
      {"broker = mqtt://127.0.0.1:7\nsite = north\n", {"discover", "--remote"}, "--insecure-plain-mqtt"},
      {"user = tech\nbroker = https://b\n", {"discover", "--remote"}, "broker.conf line 2: "},
      // Never waits for a person who is not there.
      {"broker = mqtts://127.0.0.1:7\nsite = north\n",
       {"discover", "--remote", "--ask-password"},
       "--ask-password needs a terminal to ask on"},
  };
  for (const auto& [file, words, says] : cases) {
    Write(file);
    const Outcome outcome = RunNimbrel(words);
    EXPECT_EQ(outcome.status, 2) << file << outcome.err;
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
  }
  Write("");
  EXPECT_NE(RunNimbrel({"discover", "--remote"}).err.find(Path()), std::string::npos);
}

}  // namespace
}  // namespace nimbrel::test
