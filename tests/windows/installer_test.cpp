// The Windows installer as a user meets it: installed silently into Program
// Files, the installed programs started against a simulated station, then
// uninstalled, leaving nothing behind. Runs under Wine in a private network
// with a display (wine-in-private-network --display); NIMBREL_INSTALLER is
// the installer that `cpack -G NSIS` made.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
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
  const bool started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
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

TEST(WindowsInstaller, InstallsRunsAndUninstallsWithoutLeavingAnything) {
  const char* installer = std::getenv("NIMBREL_INSTALLER");
  ASSERT_TRUE(installer != nullptr && fs::exists(installer)) << "NIMBREL_INSTALLER names no installer";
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

  {
    Simulator station({"--station", "ABC1,10.0.0.77,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E"});
    // The installed command-line tool finds the station.
    const std::string listed = Output(Quoted(tool) + L" discover --csv");
    EXPECT_NE(listed.find("ABC1,10.0.0.77,10.0.0.1,255.0.0.0,10.0.0.1,00.1A.2B.3C.4D.5E"), std::string::npos)
        << listed;

    // The installed program shows its window and searches on its own.
    const std::size_t before = station.Log().size();
    const HANDLE running = Start(Quoted(program));
    ASSERT_NE(running, nullptr);
    HWND window = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (window = ::FindWindowW(nullptr, caption)) != nullptr; },
                        std::chrono::seconds(30)))
        << "no main window";
    EXPECT_GT(station.WaitForLog(before + 1, 10000).size(), before) << "the program sent no search";
    if (window != nullptr) ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(running, 15000), WAIT_OBJECT_0) << "the program did not end on closing";
    ::TerminateProcess(running, 1);
    ::CloseHandle(running);
  }

  // The uninstaller copies itself away and returns at once; its copy ends
  // once everything is removed.
  ASSERT_EQ(RunToEnd(Quoted(folder / "Uninstall.exe") + L" /S"), 0);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder); }, std::chrono::seconds(30))) << folder << " is left";
  EXPECT_FALSE(fs::exists(StartMenuFolder())) << StartMenuFolder() << " is left";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, uninstall_key));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Nimbrel Configuration Tool developers"));
}

}  // namespace
}  // namespace nimbrel
