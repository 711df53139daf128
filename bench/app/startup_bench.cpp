// Time from process start to the main window shown, with three simulated
// stations, against a bare Qt window of the same size started the same way
// and the protocol's floor: the first discovery cannot end before its rounds
// have gone out and one answer wait has passed after the last. What the program adds is
// its time less the bare window's and the floor.
//
//   startup_bench [RUNS] [--no-findings]
//
// The three stations carry a finding each (their addresses lie in no subnet
// of the PC), which marks their rows; with --no-findings they lie in the PC's
// own subnet. Each run starts this program afresh as a child that goes
// through the very start-up of nimbrel-config, then as one that shows the
// bare window, and each reports when its window is first exposed; a third
// child runs the program's first search alone, without a window, so that the
// search's share of the program's time shows apart from the windows'. The
// platform is whatever the environment says (offscreen when there is no
// display, xcb under Xvfb).
//
// The Windows build runs under Wine with wine-in-private-network --display:
// the windows platform on the runner's Xvfb, the children started through
// CreateProcess, and every moment read from QueryPerformanceCounter, one
// clock for all processes as CLOCK_MONOTONIC is on Linux.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#ifndef _WIN32
#include "child_process.h"
#endif
#include "core/net/exchange.h"
#include "first_search.h"
#include "private_network.h"
#include "simulator.h"
#include "startup.h"

namespace {

constexpr const char* child_flag = "--child";
constexpr const char* no_findings_flag = "--no-findings";

#ifdef _WIN32
double NowMs() {
  LARGE_INTEGER now{}, frequency{};
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}
#else
double NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}
#endif

// What a child starts: nimbrel-config, a bare window, or the program's first
// search alone, without a window, which tells how much of the program's time
// the search takes and how much the windows.
enum class Kind { program, bare, search };
constexpr const char* kind_flags[] = {"--program", "--bare", "--search"};

// Moments of one start-up, in milliseconds of NowMs()'s clock.
struct Moments {
  double application = 0;   // the application object exists
  double form_created = 0;  // start-up done, the first discovery included
  double exposed = 0;       // the main window is on the screen
  int rows = 0;
};

class ExposeWatch : public QObject {
 public:
  explicit ExposeWatch(Moments& moments) : moments_(moments) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && moments_.exposed == 0) {
      moments_.exposed = NowMs();
      QCoreApplication::quit();
    }
    return false;
  }

 private:
  Moments& moments_;
};

// Shows the window and waits until it is first exposed.
void ShowAndWait(QApplication& app, QWidget& window, Moments& moments) {
  ExposeWatch watch(moments);
  window.show();
  window.windowHandle()->installEventFilter(&watch);
  if (window.windowHandle()->isExposed())
    moments.exposed = NowMs();
  else
    app.exec();
}

#ifdef _WIN32
// The report goes through the writing end of a pipe the child inherited,
// named on its command line by its handle's value.
bool Report(const char* report, const Moments& moments) {
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(report, nullptr, 10)));
  DWORD written = 0;
  return ::WriteFile(handle, &moments, sizeof moments, &written, nullptr) && written == sizeof moments;
}
#else
bool Report(const char* report, const Moments& moments) {
  return ::write(std::atoi(report), &moments, sizeof moments) == static_cast<ssize_t>(sizeof moments);
}
#endif

// The child: nimbrel-config's start-up, a bare window's or the search's, timed.
int Child(int argc, char** argv, Kind kind, const char* report) {
  // It must only ever run inside the private network its parent made.
  if (!nimbrel::test::OutsideMachineNetwork()) {
    std::fprintf(stderr, "startup_bench: the child runs only inside the private network\n");
    return 2;
  }
  Moments moments;
  if (kind == Kind::bare) {
    QApplication app(argc, argv);
    moments.application = NowMs();
    QWidget window;
    window.resize(595, 210);
    moments.form_created = NowMs();
    ShowAndWait(app, window, moments);
  } else if (kind == Kind::search) {
    nimbrel::app::Application app(argc, argv);
    moments.application = NowMs();
    nimbrel::app::FirstSearch search;
    moments.rows = static_cast<int>(search.Feed().TakeAll().answers.size());
    moments.form_created = moments.exposed = NowMs();
  } else {
    // As nimbrel-config's main() does.
    nimbrel::app::FirstSearch first_search;
    nimbrel::app::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nimbrel-config"));
    moments.application = NowMs();
    const auto form = nimbrel::app::StartUp(app, first_search);
    moments.form_created = NowMs();
    moments.rows = form->findChild<QTreeWidget*>(QStringLiteral("list"))->topLevelItemCount();
    ShowAndWait(app, *form, moments);
  }
  return Report(report, moments) ? 0 : 1;
}

// One start-up in a child process: its moments, from `start`.
#ifdef _WIN32
bool RunChild(Kind kind, double& start, Moments& moments) {
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  HANDLE reading = nullptr, writing = nullptr;
  if (!::CreatePipe(&reading, &writing, &inherited, 0)) return false;
  // The child inherits the writing end only.
  ::SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string flags = std::string(child_flag) + " " + kind_flags[static_cast<int>(kind)] + " ";
  std::wstring command = L"\"" + std::wstring(self) + L"\" " + std::wstring(flags.begin(), flags.end()) +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(writing));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  start = NowMs();
  const bool started =
      ::CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  const DWORD start_error = started ? 0 : ::GetLastError();
  ::CloseHandle(writing);
  DWORD got = 0;
  const bool read = started && ::ReadFile(reading, &moments, sizeof moments, &got, nullptr) && got == sizeof moments;
  ::CloseHandle(reading);
  if (!started) {
    std::fprintf(stderr, "startup_bench: CreateProcess failed (error %lu)\n", start_error);
    return false;
  }
  DWORD status = 1;
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  // A crash under Wine says nothing itself; its status (0xC0000005...) does.
  if (!read || status != 0)
    std::fprintf(stderr, "startup_bench: the child %s ended with status 0x%lX, %lu bytes of its report read\n",
                 kind_flags[static_cast<int>(kind)], status, got);
  return read && status == 0;
}
#else
bool RunChild(Kind kind, double& start, Moments& moments) {
  // The child inherits the writing end only.
  int report[2];
  if (::pipe(report) != 0 || ::fcntl(report[0], F_SETFD, FD_CLOEXEC) != 0) return false;
  start = NowMs();
  nimbrel::test::ChildProcess child(
      {"/proc/self/exe", child_flag, kind_flags[static_cast<int>(kind)], std::to_string(report[1])},
      {.capture_err = false});
  ::close(report[1]);
  const auto got = ::read(report[0], &moments, sizeof moments);
  ::close(report[0]);
  const int status = child.Finish().status;
  return got == static_cast<ssize_t>(sizeof moments) && status == 0;
}
#endif

// The platform the children show their windows on.
std::string PlatformName() {
#ifdef _WIN32
  // Wine's ntdll says its version; Windows' has no such entry.
  using Version = const char*(__cdecl*)();
  const auto entry = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
  return entry ? std::string("windows under Wine ") + reinterpret_cast<Version>(reinterpret_cast<void (*)()>(entry))()
               : std::string("windows");
#else
  return qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toStdString();
#endif
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], child_flag) == 0) {
    Kind kind = Kind::program;
    for (const Kind each : {Kind::bare, Kind::search})
      if (std::strcmp(argv[2], kind_flags[static_cast<int>(each)]) == 0) kind = each;
    return Child(argc, argv, kind, argv[3]);
  }

  nimbrel::test::EnterPrivateNetwork();
  int runs = 10;
  bool findings = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], no_findings_flag) == 0)
      findings = false;
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  // Three stations either way: generated ones on 10.0.0.0/8, which the PC
  // reaches through no adapter of its own, or ones in the PC's 192.168.1.0/24.
  const nimbrel::test::Simulator stations(
      findings ? std::vector<std::string>{}
               : std::vector<std::string>{
                     "--stations", "0",                                                                          //
                     "--station", "S001,192.168.1.101,192.168.1.1,255.255.255.0,192.168.1.1,02.4E.42.00.00.01",  //
                     "--station", "S002,192.168.1.102,192.168.1.1,255.255.255.0,192.168.1.1,02.4E.42.00.00.02",  //
                     "--station", "S003,192.168.1.103,192.168.1.1,255.255.255.0,192.168.1.1,02.4E.42.00.00.03"});

  // The search's rounds go out a pause apart while the stations answer at
  // once, and the last is followed by one answer wait in silence.
  const double floor =
      static_cast<double>((nimbrel::answer_wait + (nimbrel::search_rounds - 1) * nimbrel::round_pause).count());
  std::vector<double> total, bare_total, to_app, to_form, to_shown, bare_to_app, bare_to_shown, search;
  for (int run = 0; run < runs; ++run) {
    // The three alternate, so that a busy moment of the machine falls on each.
    double start = 0;
    Moments moments;
    if (!RunChild(Kind::program, start, moments) || moments.rows != 3) {
      std::fprintf(stderr, "run %d failed (rows %d)\n", run, moments.rows);
      return 1;
    }
    total.push_back(moments.exposed - start);
    to_app.push_back(moments.application - start);
    to_form.push_back(moments.form_created - moments.application);
    to_shown.push_back(moments.exposed - moments.form_created);
    Moments bare;
    if (!RunChild(Kind::bare, start, bare)) {
      std::fprintf(stderr, "run %d of the bare window failed\n", run);
      return 1;
    }
    bare_total.push_back(bare.exposed - start);
    bare_to_app.push_back(bare.application - start);
    bare_to_shown.push_back(bare.exposed - bare.application);
    Moments searched;
    if (!RunChild(Kind::search, start, searched) || searched.rows != 3) {
      std::fprintf(stderr, "run %d of the search alone failed (rows %d)\n", run, searched.rows);
      return 1;
    }
    search.push_back(searched.form_created - searched.application);
  }
  std::printf("platform %s, %d runs, three stations %s (milliseconds, median [min..max])\n", PlatformName().c_str(),
              runs, findings ? "with a finding each" : "without findings");
  const auto line = [](const char* name, const std::vector<double>& values) {
    std::printf("  %-40s %8.1f  [%6.1f .. %6.1f]\n", name, Median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
  };
  line("process start to window shown", total);
  line("  process start to application", to_app);
  line("  application to window made", to_form);
  line("  window made to window shown", to_shown);
  line("bare Qt window: process start to shown", bare_total);
  line("  process start to application", bare_to_app);
  line("  application to window shown", bare_to_shown);
  line("first search alone, without a window", search);
  // No start-up can show a filled list before its search has ended.
  const double added = Median(total) - Median(bare_total) - floor;
  std::printf("  %-40s %8.1f\n", "protocol floor (the search's rounds)", floor);
  std::printf("  %-40s %8.1f\n", "added by the program", added);
  std::printf("target: added within 10 ms -> %s\n", added <= 10 ? "met" : "MISSED");
  return 0;
}
