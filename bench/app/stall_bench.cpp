// How long the window does not answer, asked as an X11 window manager asks:
// a _NET_WM_PING client message every 10 ms from a connection of its own,
// the figure being the longest wait for its answer. Cases: a "Refresh" with
// 100 stations, automatic refresh for 30 s with 100 stations, 4096 stations
// answering in one burst, 30 stations answering 100 ms apart, a flood until
// the search's deadline, "Config" to a station that never replies (the IP
// dialog pinged), and a plan of 50 stations applied (its window pinged).
// Run it with a display inside its own private network:
//
//   run-in-private-network --display -- env QT_QPA_PLATFORM=xcb stall_bench [AUTO_REFRESH_SECONDS]
#include <xcb/xcb.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Unit1.h"
#include "Unit2.h"
#include "apply_plan_form.h"
#include "application.h"
#include "box_counter.h"
#include "window_pinger.h"
#include "file_names.h"
#include "private_network.h"
#include "simulator.h"
#include "startup.h"

namespace {

using Clock = std::chrono::steady_clock;
using nimbrel::bench::Pinger;

// Whether the window still has a search in hand; a window that searches
// inside the click has none left once the click returns.
template <typename Form>
bool StillSearching(const Form& form) {
  if constexpr (requires { form.Searching(); })
    return form.Searching();
  else
    return false;
}

void Wait(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void WaitUntil(const std::function<bool()>& done, int most_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < most_ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void Report(const char* name, const Pinger& pinger, const char* extra = "") {
  std::printf("%-34s %10.1f %8d %10d  %s\n", name, pinger.LongestMs(), pinger.Pings(), pinger.Unanswered(), extra);
  std::fflush(stdout);
}

// Refreshes from the event loop, as a click would, and waits until the
// search has been listed to its end.
int RefreshAndWait(nimbrel::app::TForm1& form, const QTreeWidget& list) {
  bool clicked = false;
  QTimer::singleShot(20, &form, [&] {
    form.Refresh();
    clicked = true;
  });
  WaitUntil([&] { return clicked && !StillSearching(form); }, 30000);
  Wait(50);  // pings due at the end are answered
  return list.topLevelItemCount();
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  const int auto_refresh_s = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  nimbrel::app::Application app(argc, argv);
  nimbrel::test::RequirePrivateNetwork();
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    std::fprintf(stderr, "stall_bench: the X11 platform (xcb) is needed\n");
    return 2;
  }
  const nimbrel::bench::BoxCounter boxes;
  std::printf("%-34s %10s %8s %10s\n", "case", "longest ms", "pings", "unanswered");

  const auto window_case = [&](const char* name, const std::vector<std::string>& sim,
                               const std::function<void(nimbrel::app::TForm1&, const QTreeWidget&, std::string&)>& run) {
    nimbrel::test::Simulator simulator(sim);
    const auto form = nimbrel::app::StartUp(app);
    form->show();
    Wait(300);
    const auto* list = form->findChild<QTreeWidget*>(QStringLiteral("list"));
    std::string extra;
    {
      const Pinger pinger(static_cast<xcb_window_t>(form->winId()));
      Wait(100);
      run(*form, *list, extra);
      Report(name, pinger, extra.c_str());
    }
    form->close();
  };

  window_case("Refresh, 100 stations", {"--stations", "100"}, [](nimbrel::app::TForm1& form, const QTreeWidget& list, std::string& extra) {
    extra = std::to_string(RefreshAndWait(form, list)) + " rows";
  });
  window_case("auto refresh, 100 stations", {"--stations", "100"},
              [&](nimbrel::app::TForm1& form, const QTreeWidget& list, std::string& extra) {
                form.findChild<QCheckBox*>(QStringLiteral("autorefresh"))->click();
                Wait(auto_refresh_s * 1000);
                form.findChild<QCheckBox*>(QStringLiteral("autorefresh"))->click();
                WaitUntil([&] { return !StillSearching(form); }, 30000);
                extra = std::to_string(auto_refresh_s) + " s, " + std::to_string(list.topLevelItemCount()) + " rows";
              });
  window_case("4096 stations in one burst", {"--stations", "4096"},
              [](nimbrel::app::TForm1& form, const QTreeWidget& list, std::string& extra) {
                extra = std::to_string(RefreshAndWait(form, list)) + " rows";
              });
  window_case("30 stations 100 ms apart", {"--stations", "30", "--pause", "100"},
              [](nimbrel::app::TForm1& form, const QTreeWidget& list, std::string& extra) {
                extra = std::to_string(RefreshAndWait(form, list)) + " rows";
              });
  window_case("flood until the deadline", {"--stations", "3", "--flood", "1000000"},
              [](nimbrel::app::TForm1& form, const QTreeWidget& list, std::string& extra) {
                extra = std::to_string(RefreshAndWait(form, list)) + " rows";
              });

  // "Config" to a station that never replies: the IP dialog is pinged.
  {
    nimbrel::test::Simulator simulator({"--stations", "1", "--config-reply", "none"});
    const auto form = nimbrel::app::StartUp(app);
    form->show();
    Wait(300);
    auto* dialog = form->findChild<nimbrel::app::TForm2*>();
    dialog->cur_device = form->Listed().At(1);
    dialog->show();
    Wait(300);
    {
      const Pinger pinger(static_cast<xcb_window_t>(dialog->winId()));
      Wait(100);
      dialog->findChild<QLineEdit*>(QStringLiteral("lip"))->setText(QStringLiteral("10.0.0.150"));
      const int before = boxes.count();
      QTimer::singleShot(20, dialog, [&] { dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click(); });
      WaitUntil([&] { return boxes.count() > before && !StillSearching(*form); }, 30000);
      Wait(50);
      Report("\"Config\" to a silent station", pinger, "IP dialog");
    }
    dialog->close();
    form->close();
  }

  // A plan of 50 stations applied: its window is pinged.
  {
    nimbrel::test::Simulator simulator({"--stations", "50"});
    QTemporaryDir folder;
    const QString plan = folder.filePath(QStringLiteral("plan.csv"));
    {
      std::ofstream out(plan.toStdString());
      out << "mac,ip\n";
      for (int k = 1; k <= 50; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "02.4E.42.00.%02X.%02X,10.0.1.%d\n", k >> 8, k & 0xff, k);
        out << line;
      }
    }
    const auto form = nimbrel::app::StartUp(app);
    form->show();
    Wait(300);
    auto* window = form->findChild<nimbrel::app::TApplyPlanForm*>();
    nimbrel::app::SetFileNameHandler([&](const nimbrel::app::FileNameRequest&) { return plan; });
    bool done = false;
    // Once the window is up: it comes when the plan's search has ended.
    QTimer shown;
    shown.setInterval(10);
    QObject::connect(&shown, &QTimer::timeout, window, [&] {
      if (!window->isVisible()) return;
      shown.stop();
      Wait(300);
      {
        const Pinger pinger(static_cast<xcb_window_t>(window->winId()));
        Wait(100);
        QElapsedTimer applying;
        applying.start();
        QTimer::singleShot(20, window, [&] { window->findChild<QPushButton*>(QStringLiteral("apply_button"))->click(); });
        WaitUntil([&] { return !window->findChild<QPushButton*>(QStringLiteral("stop_button"))->isEnabled() &&
                               !window->findChild<QPushButton*>(QStringLiteral("apply_button"))->isEnabled(); },
                  60000);
        Wait(50);
        const std::string said =
            "Apply plan window, " + std::to_string(applying.elapsed()) + " ms, " +
            window->findChild<QProgressBar*>(QStringLiteral("progress"))->text().toStdString() + ": " + window->findChild<QLabel*>(QStringLiteral("status"))->text().toStdString();
        Report("plan of 50 stations applied", pinger, said.c_str());
      }
      done = true;
      window->close();
    });
    shown.start();
    QMetaObject::invokeMethod(form.get(), "ApplyPlan1Click");
    WaitUntil([&] { return done; }, 1000);
    nimbrel::app::SetFileNameHandler({});
    form->close();
  }
  if (boxes.count() > 1) std::fprintf(stderr, "stall_bench: %d boxes (one expected, the silent station's)\n", boxes.count());
  return 0;
}
