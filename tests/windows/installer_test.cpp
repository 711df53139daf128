// The Windows installers as a user and an administrator meet them: the NSIS
// installer and the MSI, installed silently into Program Files, the
// installed programs started against a simulated station, the MSI upgraded
// by a newer one, then uninstalled, leaving nothing behind. A stand-in
// netsh.exe in system32 records the firewall rules they add and remove.
// Runs under Wine in a private network with a display
// (wine-in-private-network --display). NIMBREL_INSTALLER is the installer
// that `cpack -G NSIS` made; NIMBREL_MSI and NIMBREL_MSI_UPGRADE are MSIs of
// versions NIMBREL_MSI_VERSION and NIMBREL_MSI_UPGRADE_VERSION;
// NIMBREL_STAND_IN_NETSH is the stand-in.
#include <windows.h>
#include <msi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "simulator.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::Simulator;

constexpr const wchar_t* product = L"Nimbrel Configuration Tool";
constexpr const wchar_t* uninstall_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nimbrel Configuration Tool";
constexpr const wchar_t* caption = L"Nimbrel Configuration Tool x64 ver 1.0.1 -  18.04.2016";

fs::path KnownFolder(int csidl) {
  wchar_t path[MAX_PATH];
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

fs::path InstallFolder() { return KnownFolder(CSIDL_PROGRAM_FILES) / product; }
fs::path StartMenuFolder() { return KnownFolder(CSIDL_COMMON_PROGRAMS) / product; }

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool KeyExists(HKEY root, const wchar_t* key) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) return false;
  ::RegCloseKey(opened);
  return true;
}

// Starts a command line; the process handle, or null.
HANDLE Start(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

// Runs a command line to its end; its exit code, or -1.
long RunToEnd(const std::wstring& command_line, DWORD timeout_ms = 60000) {
  const HANDLE process = Start(command_line);
  if (process == nullptr) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0) ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return static_cast<long>(code);
}

// Runs a console program and returns what it wrote to standard output.
std::string Output(std::wstring command_line) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return {};
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  const bool started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
  ::CloseHandle(write);
  std::string output;
  if (started) {
    char buffer[4096];
    DWORD length = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &length, nullptr) && length > 0) output.append(buffer, length);
    ::WaitForSingleObject(process.hProcess, 30000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(read);
  return output;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// The rules both installers add and remove, as netsh receives them.
const std::vector<std::string> added_rules = {
    "advfirewall\tfirewall\tadd\trule\tname=Nimbrel Configuration Tool\tdir=in\taction=allow\t"
    "program=C:\\Program Files\\Nimbrel Configuration Tool\\bin\\nimbrel-config.exe\tprotocol=UDP\tlocalport=8444\t"
    "profile=any",
    "advfirewall\tfirewall\tadd\trule\tname=Nimbrel Configuration Tool\tdir=in\taction=allow\t"
    "program=C:\\Program Files\\Nimbrel Configuration "
    "Tool\\bin\\nimbrel.exe\tprotocol=UDP\tlocalport=8444\tprofile=any",
};
const std::vector<std::string> deleted_rules = {
    "advfirewall\tfirewall\tdelete\trule\tname=Nimbrel Configuration Tool\tdir=in\t"
    "program=C:\\Program Files\\Nimbrel Configuration Tool\\bin\\nimbrel-config.exe\tprotocol=UDP\tlocalport=8444",
    "advfirewall\tfirewall\tdelete\trule\tname=Nimbrel Configuration Tool\tdir=in\t"
    "program=C:\\Program Files\\Nimbrel Configuration Tool\\bin\\nimbrel.exe\tprotocol=UDP\tlocalport=8444",
};

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The stand-in netsh.exe in place of the system's for the rest of the test,
// and its record of calls. Wine runs its own netsh.exe unless its DLL
// overrides say native; WINEDLLOVERRIDES set in this process does not reach
// the programs the installers start, so the override goes into this
// prefix's registry.
class StandInNetsh {
 public:
  StandInNetsh() {
    const fs::path stand_in = Environment("NIMBREL_STAND_IN_NETSH");
    const fs::path netsh = KnownFolder(CSIDL_SYSTEM) / "netsh.exe";
    // Removed before the copy: the prefix's files are hard links to those of
    // the runner's template, which an overwrite would change.
    std::error_code ignored;
    fs::remove(netsh, ignored);
    fs::remove(log_, ignored);
    installed_ = !stand_in.empty() && fs::copy_file(stand_in, netsh, ignored);
    HKEY overrides = nullptr;
    constexpr wchar_t native[] = L"native";
    installed_ = installed_ &&
                 ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &overrides, nullptr) == ERROR_SUCCESS &&
                 ::RegSetValueExW(overrides, L"netsh.exe", 0, REG_SZ, reinterpret_cast<const BYTE*>(native),
                                  sizeof native) == ERROR_SUCCESS;
    if (overrides != nullptr) ::RegCloseKey(overrides);
  }

  bool installed() const { return installed_; }

  // The calls since the last look, one line each.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::ifstream log(log_);
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    log.close();
    std::error_code ignored;
    fs::remove(log_, ignored);
    return calls;
  }

 private:
  fs::path log_ = KnownFolder(CSIDL_SYSTEM) / "netsh-calls.txt";
  bool installed_ = false;
};

// The installed command-line tool finds a simulated station, and the
// installed program shows its window and searches on its own.
void ExpectInstalledProgramsWork(const fs::path& bin) {
  Simulator station({"--station", "ABC1,10.0.0.77,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E"});
  const std::string listed = Output(Quoted(bin / "nimbrel.exe") + L" discover --csv");
  EXPECT_NE(listed.find("ABC1,10.0.0.77,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E"), std::string::npos) << listed;

  const std::size_t before = station.Log().size();
  const HANDLE running = Start(Quoted(bin / "nimbrel-config.exe"));
  ASSERT_NE(running, nullptr);
  HWND window = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (window = ::FindWindowW(nullptr, caption)) != nullptr; }, std::chrono::seconds(30)))
      << "no main window";
  EXPECT_GT(station.WaitForLog(before + 1, 10000).size(), before) << "the program sent no search";
  if (window != nullptr) ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(::WaitForSingleObject(running, 15000), WAIT_OBJECT_0) << "the program did not end on closing";
  ::TerminateProcess(running, 1);
  ::CloseHandle(running);
}

// The NSIS uninstaller copies itself away and returns at once; its copy ends
// once everything is removed.
void UninstallNsis() {
  ASSERT_EQ(RunToEnd(Quoted(InstallFolder() / "Uninstall.exe") + L" /S"), 0);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(InstallFolder()); }, std::chrono::seconds(30)))
      << InstallFolder() << " is left";
}

TEST(WindowsInstaller, InstallsRunsAndUninstallsWithoutLeavingAnything) {
  const char* installer = std::getenv("NIMBREL_INSTALLER");
  ASSERT_TRUE(installer != nullptr && fs::exists(installer)) << "NIMBREL_INSTALLER names no installer";
  StandInNetsh netsh;
  ASSERT_TRUE(netsh.installed()) << "NIMBREL_STAND_IN_NETSH names no stand-in";
  const fs::path folder = InstallFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_FALSE(fs::exists(folder));

  ASSERT_EQ(RunToEnd(Quoted(fs::path(installer)) + L" /S"), 0);
  const fs::path program = folder / "bin" / "nimbrel-config.exe";
  const fs::path tool = folder / "bin" / "nimbrel.exe";
  EXPECT_TRUE(fs::exists(program)) << program;
  EXPECT_TRUE(fs::exists(tool)) << "nimbrel.exe beside the program";
  EXPECT_TRUE(fs::exists(folder / "Uninstall.exe"));
  EXPECT_TRUE(fs::exists(StartMenuFolder() / "Nimbrel Configuration Tool.lnk")) << StartMenuFolder();
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, uninstall_key)) << "listed among the installed programs";
  EXPECT_EQ(netsh.Calls(), added_rules) << "a silent install lets the answers through the firewall";

  ExpectInstalledProgramsWork(folder / "bin");

  UninstallNsis();
  EXPECT_FALSE(fs::exists(StartMenuFolder())) << StartMenuFolder() << " is left";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, uninstall_key));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Nimbrel Configuration Tool developers"));
  EXPECT_EQ(netsh.Calls(), deleted_rules);
}

TEST(WindowsInstaller, LeavesTheFirewallAloneWhenTold) {
  const char* installer = std::getenv("NIMBREL_INSTALLER");
  ASSERT_TRUE(installer != nullptr && fs::exists(installer)) << "NIMBREL_INSTALLER names no installer";
  StandInNetsh netsh;
  ASSERT_TRUE(netsh.installed()) << "NIMBREL_STAND_IN_NETSH names no stand-in";

  ASSERT_EQ(RunToEnd(Quoted(fs::path(installer)) + L" /S /NIMBREL_FIREWALL=0"), 0);
  EXPECT_TRUE(fs::exists(InstallFolder() / "bin" / "nimbrel-config.exe"));
  EXPECT_EQ(netsh.Calls(), std::vector<std::string>{});
  UninstallNsis();
}

// The entries of "Apps and features" that Windows Installer made for the
// product: product code and version.
struct InstalledProduct {
  std::wstring code;
  std::wstring version;
};

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                             wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

std::wstring RegistryText(const std::wstring& key, const wchar_t* name) {
  wchar_t text[256] = L"";
  DWORD size = sizeof text;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text,
                     &size) != ERROR_SUCCESS)
    return {};
  return text;
}

std::vector<InstalledProduct> ListedProducts() {
  const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  std::vector<InstalledProduct> listed;
  HKEY entries = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstall.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &entries) != ERROR_SUCCESS)
    return listed;
  wchar_t name[256];
  for (DWORD i = 0, length = 256;
       ::RegEnumKeyExW(entries, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = 256) {
    const std::wstring entry = uninstall + L"\\" + name;
    if (RegistryText(entry, L"DisplayName") == product)
      listed.push_back({name, RegistryText(entry, L"DisplayVersion")});
  }
  ::RegCloseKey(entries);
  return listed;
}

std::wstring Msiexec(const std::wstring& arguments) { return L"msiexec.exe " + arguments + L" /qn"; }

TEST(WindowsMsi, InstallsRunsUpgradesAndUninstallsWithoutLeavingAnything) {
  const fs::path msi = Environment("NIMBREL_MSI");
  const fs::path upgrade = Environment("NIMBREL_MSI_UPGRADE");
  ASSERT_TRUE(fs::exists(msi) && fs::exists(upgrade)) << "NIMBREL_MSI and NIMBREL_MSI_UPGRADE name no packages";
  StandInNetsh netsh;
  ASSERT_TRUE(netsh.installed()) << "NIMBREL_STAND_IN_NETSH names no stand-in";
  const fs::path folder = InstallFolder();
  ASSERT_FALSE(fs::exists(folder));
  // Wine's Windows Installer puts a per-machine package's shortcuts into the
  // user's Start menu; Windows puts them into the common one.
  const fs::path shortcuts[] = {KnownFolder(CSIDL_COMMON_PROGRAMS) / "Nimbrel Configuration Tool.lnk",
                                KnownFolder(CSIDL_PROGRAMS) / "Nimbrel Configuration Tool.lnk"};
  const auto has_shortcut = [&] { return fs::exists(shortcuts[0]) || fs::exists(shortcuts[1]); };

  ASSERT_EQ(RunToEnd(Msiexec(L"/i " + Quoted(msi))), 0);
  for (const char* file : {"bin/nimbrel-config.exe", "bin/nimbrel.exe", "bin/nimbrel-sim.exe", "LICENSE.txt"})
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  EXPECT_TRUE(has_shortcut()) << "no Start menu shortcut";
  auto listed = ListedProducts();
  ASSERT_EQ(listed.size(), 1u) << "listed once in Apps and features";
  EXPECT_EQ(listed[0].version, Wide(Environment("NIMBREL_MSI_VERSION")));
  const std::wstring first_code = listed[0].code;
  EXPECT_EQ(netsh.Calls(), added_rules);

  ExpectInstalledProgramsWork(folder / "bin");

  // The newer package replaces the older one: the old product is removed,
  // rules and all, before the new one is installed.
  ASSERT_EQ(RunToEnd(Msiexec(L"/i " + Quoted(upgrade))), 0);
  listed = ListedProducts();
  ASSERT_EQ(listed.size(), 1u) << "the older version is still listed";
  EXPECT_EQ(listed[0].version, Wide(Environment("NIMBREL_MSI_UPGRADE_VERSION")));
  EXPECT_NE(listed[0].code, first_code);
  EXPECT_EQ(::MsiQueryProductStateW(first_code.c_str()), INSTALLSTATE_UNKNOWN) << "the older version is installed";
  EXPECT_TRUE(fs::exists(folder / "bin" / "nimbrel-config.exe"));
  EXPECT_EQ(netsh.Calls(), Joined(deleted_rules, added_rules));

  ASSERT_EQ(RunToEnd(Msiexec(L"/x " + listed[0].code)), 0);
  EXPECT_EQ(::MsiQueryProductStateW(listed[0].code.c_str()), INSTALLSTATE_UNKNOWN);
  EXPECT_FALSE(fs::exists(folder)) << folder << " is left";
  EXPECT_FALSE(has_shortcut()) << "the Start menu shortcut is left";
  EXPECT_TRUE(ListedProducts().empty()) << "still listed in Apps and features";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Nimbrel Configuration Tool developers"));
  std::error_code ignored;
  for (const auto& cached : fs::directory_iterator(KnownFolder(CSIDL_WINDOWS) / "Installer", ignored))
    EXPECT_NE(cached.path().extension(), ".msi") << cached.path() << " is left";
  EXPECT_EQ(netsh.Calls(), deleted_rules);
}

TEST(WindowsMsi, LeavesTheFirewallAloneWhenTold) {
  const fs::path msi = Environment("NIMBREL_MSI");
  ASSERT_TRUE(fs::exists(msi)) << "NIMBREL_MSI names no package";
  StandInNetsh netsh;
  ASSERT_TRUE(netsh.installed()) << "NIMBREL_STAND_IN_NETSH names no stand-in";

  ASSERT_EQ(RunToEnd(Msiexec(L"/i " + Quoted(msi) + L" NIMBREL_FIREWALL=0")), 0);
  EXPECT_TRUE(fs::exists(InstallFolder() / "bin" / "nimbrel-config.exe"));
  EXPECT_EQ(netsh.Calls(), std::vector<std::string>{});
  ASSERT_EQ(RunToEnd(Msiexec(L"/x " + Quoted(msi))), 0);
  EXPECT_FALSE(fs::exists(InstallFolder()));
}

}  // namespace
}  // namespace nimbrel
