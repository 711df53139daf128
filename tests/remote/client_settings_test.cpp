// The user's broker settings file: what is read from literal text, what is
// written (byte for byte), and that saving replaces the file whole and
// privately.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "remote/client_settings.h"

namespace nimbrel::remote {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ClientSettingsFile, ReadsEveryNameAndPlacesRelativeFilesBesideIt) {
  // A file named by a relative path lies beside the settings file; one named
  // from the root stays as it is. Windows' paths on Windows.
#ifdef _WIN32
  const std::string folder = "C:\\Users\\a\\AppData\\Roaming\\Nimbrel\\";
  const std::string cafile = "D:\\certs\\ca.pem";
#else
  const std::string folder = "/home/a/.config/nimbrel/";
  const std::string cafile = "/etc/ca.pem";
#endif
  const auto read = ParseClientSettings(
      "# mine\n"
      "broker = mqtts://broker.example:8884\n"
      "  site=north-yard  \r\n"
      "\n"
      "user = tech\n"
      "password-file = broker.password\n"
      "cafile = " +
          cafile +
          "\n"
          "cert = me.pem\n"
          "key = me.key\n",
      folder + "broker.conf");
  ASSERT_TRUE(std::holds_alternative<ClientSettings>(read)) << std::get<std::string>(read);
  const ClientSettings expected{.broker = "mqtts://broker.example:8884",
                                .site = "north-yard",
                                .user = "tech",
                                .password_file = folder + "broker.password",
                                .cafile = cafile,
                                .cert = folder + "me.pem",
                                .key = folder + "me.key"};
  EXPECT_EQ(std::get<ClientSettings>(read), expected);

  // A file of before the broker and site were kept reads as it did.
  const auto old = ParseClientSettings("user = tech\npassword-file = /p\n", "b.conf");
  ASSERT_TRUE(std::holds_alternative<ClientSettings>(old));
  EXPECT_EQ(std::get<ClientSettings>(old), (ClientSettings{.user = "tech", .password_file = "/p"}));
}

TEST(ClientSettingsFile, SaysWhichLineIsWrongAndWhy) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"\npassword = x\n",
       "b.conf line 2: a password is never written here: name a file that holds it with "
       "password-file."},
      {"port = 1\n",
       "b.conf line 1: 'port' is not a broker setting (broker, site, user, password-file, cafile, "
       "cert, key)."},
      {"user tech\n", "b.conf line 1: write name = value."},
      {"broker = http://b\n", "b.conf line 1: "},
      {"broker = mqtts://b:0\n", "b.conf line 1: "},
      {"# fine\nsite = a/b\n", "b.conf line 2: "},
  };
  for (const auto& [text, why] : cases) {
    const auto read = ParseClientSettings(text, "b.conf");
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << text;
    // The URL's and the site name's own reasons follow the line.
    EXPECT_EQ(std::get<std::string>(read).rfind(why, 0), 0u) << std::get<std::string>(read);
    EXPECT_GT(std::get<std::string>(read).size(), std::string(why).size() - 1) << text;
  }
}

TEST(ClientSettingsFile, WritesWhatItReadsAndNeverAPassword) {
  const ClientSettings settings{
      .broker = "mqtts://broker.example:8883", .site = "north-yard", .user = "tech", .cafile = "/etc/nimbrel/ca.pem"};
  const auto text = FormatClientSettings(settings);
  ASSERT_EQ(text.index(), 0u);
  EXPECT_EQ(std::get<0>(text),
            "# Nimbrel's broker settings. The password is never kept here.\n"
            "broker = mqtts://broker.example:8883\n"
            "site = north-yard\n"
            "user = tech\n"
            "cafile = /etc/nimbrel/ca.pem\n");
  const auto back = ParseClientSettings(std::get<0>(text), "/x/broker.conf");
  ASSERT_TRUE(std::holds_alternative<ClientSettings>(back));
  EXPECT_EQ(std::get<ClientSettings>(back), settings);

  // A value that would become another line, or lose its spaces, is refused.
  EXPECT_EQ(std::get<1>(FormatClientSettings({.user = "tech\npassword = x"})), "the user cannot hold a line break.");
  EXPECT_EQ(std::get<1>(FormatClientSettings({.cert = " /c.pem"})), "the cert cannot begin or end with a space.");
}

TEST(ClientSettingsFile, SavingReplacesTheFileWholeAndPrivately) {
  const auto folder = std::filesystem::temp_directory_path() / "nimbrel-client-settings-test";
  std::filesystem::remove_all(folder);
  const std::string path = (folder / "nimbrel" / "broker.conf").string();

  // No file yet: nothing kept, and no failure.
  const auto none = ReadClientSettings(path);
  ASSERT_TRUE(std::holds_alternative<ClientSettings>(none));
  EXPECT_EQ(std::get<ClientSettings>(none), ClientSettings{});

  // The folder is made; the file holds what was saved, and nothing is left beside it.
  ASSERT_EQ(SaveClientSettings({.broker = "mqtts://a:8883", .user = "one"}, path), "");
  ASSERT_EQ(SaveClientSettings({.broker = "mqtts://b:8883", .site = "s1", .user = "two"}, path), "");
  EXPECT_EQ(Slurp(path),
            "# Nimbrel's broker settings. The password is never kept here.\n"
            "broker = mqtts://b:8883\n"
            "site = s1\n"
            "user = two\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder / "nimbrel")) ++files;
  EXPECT_EQ(files, 1u);
  const auto read = ReadClientSettings(path);
  ASSERT_TRUE(std::holds_alternative<ClientSettings>(read));
  EXPECT_EQ(std::get<ClientSettings>(read).user, "two");
#ifndef _WIN32
  struct stat facts {};
  ASSERT_EQ(::stat(path.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
#endif

  // What cannot be written leaves the old file as it was.
  EXPECT_NE(SaveClientSettings({.user = "a\nb"}, path), "");
  EXPECT_EQ(std::get<ClientSettings>(ReadClientSettings(path)).user, "two");
  // A folder where the file should be: a sentence naming it, no exception.
  const std::string blocked = (folder / "nimbrel").string();
  const std::string why = SaveClientSettings({.user = "x"}, blocked);
  EXPECT_NE(why.find(blocked), std::string::npos) << why;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace nimbrel::remote
