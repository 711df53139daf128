// Ping in a console window of its own and the shell's handler for an
// address, on Windows.
#include "launch.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace nimbrel::app {

std::optional<Launch> PingLaunch(const QString& address) {
  // The system's own ping.exe by its full path: a ping.exe in the current
  // folder or early on PATH is never the one started. It stops after four
  // replies unless told -t.
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  const QString program = QString::fromWCharArray(system, static_cast<int>(length)) + QStringLiteral("\\ping.exe");
  return Launch{program, {QStringLiteral("-t"), address}};
}

bool StartPing(const QString& address) noexcept {
  try {
    const std::optional<Launch> launch = PingLaunch(address);
    if (!launch) return false;
    // A console of its own, visible, that outlives this program; the
    // arguments reach ping as one quoted command line, never through a shell.
    std::wstring command_line = WindowsCommandLine(launch->program, launch->arguments).toStdWString();
    const std::wstring program = launch->program.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
      return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
  } catch (...) {
    // A ping that cannot start goes unreported.
  }
  return false;
}

void OpenAddress(const QString& address) noexcept {
  try {
    // The shell's default handler for the address, as Explorer opens it.
    const std::wstring target = address.toStdWString();
    ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } catch (...) {
    // A missing browser goes unreported.
  }
}

}  // namespace nimbrel::app
