// Starting ping and opening an address. The command line a Windows program
// receives is checked everywhere; on Windows (under Wine) the system's
// ping.exe is started in a console of its own and the shell's handler for
// "http" is asked to open the address.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app_test_support.h"
#include "launch.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Processes started by this one with the given program file name.
QList<DWORD> Children(const wchar_t* name) {
  QList<DWORD> children;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (bool more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
    if (entry.th32ParentProcessID == ::GetCurrentProcessId() && _wcsicmp(entry.szExeFile, name) == 0)
      children << entry.th32ProcessID;
  ::CloseHandle(snapshot);
  return children;
}

void End(DWORD id) {
  if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
  }
}

bool SetRegistryText(HKEY root, const wchar_t* key, const QString& value) {
  HKEY opened = nullptr;
  if (::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) != ERROR_SUCCESS) return false;
  const std::wstring text = value.toStdWString();
  const bool set = ::RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  ::RegCloseKey(opened);
  return set;
}
#endif

}  // namespace

class LaunchTests : public QObject {
  Q_OBJECT

 private slots:
  void windowsCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    // Backslashes are doubled here for C++ only.
    const QString ping = QStringLiteral("C:\\w\\ping.exe ");
    QTest::newRow("plain") << QStringList{"-t", "10.0.0.5"} << ping + "-t 10.0.0.5";
    QTest::newRow("space") << QStringList{"a b"} << ping + "\"a b\"";
    QTest::newRow("tab") << QStringList{"a\tb"} << ping + "\"a\tb\"";
    QTest::newRow("empty") << QStringList{""} << ping + "\"\"";
    QTest::newRow("quote") << QStringList{"say \"hi\""} << ping + "\"say \\\"hi\\\"\"";
    QTest::newRow("backslashes kept") << QStringList{"a\\\\b\\c"} << ping + "a\\\\b\\c";
    QTest::newRow("backslash before quote") << QStringList{"a\\\"b"} << ping + "\"a\\\\\\\"b\"";
    QTest::newRow("trailing backslash quoted") << QStringList{"a b\\"} << ping + "\"a b\\\\\"";
    QTest::newRow("shell characters stay") << QStringList{"&|<>^%"} << ping + "&|<>^%";
  }

  void windowsCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(nimbrel::app::WindowsCommandLine(QStringLiteral("C:\\w\\ping.exe"), arguments), line);
  }

#ifdef Q_OS_WIN
  void pingIsTheSystemsOwn() {
    wchar_t system[MAX_PATH];
    QVERIFY(::GetSystemDirectoryW(system, MAX_PATH) > 0);
    const auto launch = nimbrel::app::PingLaunch(QStringLiteral("10.0.0.5"));
    QVERIFY(launch.has_value());
    QCOMPARE(launch->program, QString::fromWCharArray(system) + QStringLiteral("\\ping.exe"));
    QCOMPARE(launch->arguments, (QStringList{"-t", "10.0.0.5"}));
  }

  void pingStartsInAConsoleOfItsOwnAndIsNotWaitedFor() {
    const QList<DWORD> before = Children(L"ping.exe");
    QVERIFY(nimbrel::app::StartPing(QString::fromLatin1(nimbrel::test::far_address)));
    QList<DWORD> started;
    QTRY_VERIFY_WITH_TIMEOUT((started = Children(L"ping.exe")).size() > before.size(), 10000);
    // Not waited for: StartPing returned while ping runs on (Wine's own
    // ping.exe may end sooner than Windows' does).
    for (const DWORD id : started) End(id);
  }

  // The handler registered for "http" (here one that writes down its
  // argument) is what opens the address.
  void addressOpensWithTheShellsHandler() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = QDir::toNativeSeparators(dir.filePath(QStringLiteral("opened.txt")));
    wchar_t system[MAX_PATH];
    QVERIFY(::GetSystemDirectoryW(system, MAX_PATH) > 0);
    QVERIFY(SetRegistryText(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command",
                            QStringLiteral("\"%1\\cmd.exe\" /c echo %2> \"%3\"")
                                .arg(QString::fromWCharArray(system), QStringLiteral("%1"), record)));
    nimbrel::app::OpenAddress(QStringLiteral("http://10.0.0.102"));
    QFile opened(record);
    QTRY_VERIFY_WITH_TIMEOUT(opened.exists() && opened.size() > 0, 15000);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(opened.readAll()).trimmed(), QStringLiteral("http://10.0.0.102"));
  }
#endif
};

NIMBREL_APP_TEST_MAIN(LaunchTests)
#include "launch_tests.moc"
