#include "launch.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

#include <array>
#include <string>

namespace nimbrel::app {
namespace {

#ifndef Q_OS_WIN
// Each terminal has its own way of being told which program to run; every
// one of these takes the program and its arguments as separate arguments,
// so no shell ever parses the address.
struct Terminal {
  const char* program;
  const char* run_option;  // nullptr: the command follows directly
};

// x-terminal-emulator first: it is the desktop's own choice on Debian and
// its derivatives, and "-e program args..." is its contract.
constexpr std::array<Terminal, 10> terminals{{
    {"x-terminal-emulator", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xfce4-terminal", "-x"},
    {"mate-terminal", "-x"},
    {"terminator", "-x"},
    {"alacritty", "-e"},
    {"kitty", nullptr},
    {"foot", nullptr},
    {"xterm", "-e"},
}};
#endif

}  // namespace

std::optional<Launch> PingLaunch(const QString& address) {
#ifdef Q_OS_WIN
  // The system's own ping.exe by its full path: a ping.exe in the current
  // folder or early on PATH is never the one started. It stops after four
  // replies unless told -t.
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  const QString program = QString::fromWCharArray(system, static_cast<int>(length)) + QStringLiteral("\\ping.exe");
  return Launch{program, {QStringLiteral("-t"), address}};
#else
  // Here ping runs until stopped by itself; its -t would set the TTL.
  for (const Terminal& terminal : terminals) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(terminal.program));
    if (path.isEmpty()) continue;
    QStringList arguments;
    if (terminal.run_option != nullptr) arguments << QString::fromLatin1(terminal.run_option);
    arguments << QStringLiteral("ping") << address;
    return Launch{path, arguments};
  }
  return std::nullopt;
#endif
}

bool StartPing(const QString& address) noexcept {
  try {
    const std::optional<Launch> launch = PingLaunch(address);
    if (!launch) return false;
#ifdef Q_OS_WIN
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
#else
    return QProcess::startDetached(launch->program, launch->arguments);
#endif
  } catch (...) {
    // A ping that cannot start goes unreported.
  }
  return false;
}

void OpenAddress(const QString& address) noexcept {
  try {
#ifdef Q_OS_WIN
    // The shell's default handler for the address, as Explorer opens it.
    const std::wstring target = address.toStdWString();
    ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
#else
    QDesktopServices::openUrl(QUrl(address));
#endif
  } catch (...) {
    // A missing browser goes unreported.
  }
}

QString WindowsCommandLine(const QString& program, const QStringList& arguments) {
  QString line;
  for (const QString& word : QStringList{program} + arguments) {
    if (!line.isEmpty()) line += u' ';
    if (!word.isEmpty() && !word.contains(QRegularExpression(QStringLiteral("[ \\t\"]")))) {
      line += word;
      continue;
    }
    line += u'"';
    qsizetype backslashes = 0;
    for (const QChar c : word) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count double only before a quote, which itself is escaped.
      if (c == u'"') backslashes = backslashes * 2 + 1;
      line += QString(backslashes, u'\\');
      backslashes = 0;
      line += c;
    }
    // Before the closing quote every backslash counts double.
    line += QString(backslashes * 2, u'\\');
    line += u'"';
  }
  return line;
}

}  // namespace nimbrel::app
