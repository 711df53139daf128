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
#include "file_names.h"
#include "private_network.h"
#include "simulator.h"
#include "startup.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pings one X11 window from a thread and a connection of its own, as a
// window manager does, and keeps the longest wait for an answer.
class Pinger {
 public:
  explicit Pinger(xcb_window_t window) : window_(window), thread_([this] { Run(); }) {}
  ~Pinger() {
    running_ = false;
    thread_.join();
  }
  double LongestMs() const { return longest_ms_.load(); }
  int Pings() const { return pings_.load(); }
  int Unanswered() const { return unanswered_.load(); }

 private:
  xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  void Run() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
      std::fprintf(stderr, "stall_bench: no X11 display\n");
      std::exit(2);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The answer goes to the root window, to whoever listens there.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
    std::uint32_t stamp = 0;
    while (running_) {
      const auto sent = Clock::now();
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = window_;
      message.type = protocols;
      message.data.data32[0] = ping;
      message.data.data32[1] = ++stamp;
      message.data.data32[2] = window_;
      xcb_send_event(connection, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
      xcb_flush(connection);
      ++pings_;
      bool answered = false;
      while (running_ && !answered) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
          if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (reply->window == root && reply->data.data32[0] == ping && reply->data.data32[1] == stamp)
              answered = true;
          }
          std::free(event);
        }
        if (!answered) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      const double waited = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      if (answered) {
        if (waited > longest_ms_.load()) longest_ms_ = waited;
      } else {
        ++unanswered_;
        if (waited > longest_ms_.load()) longest_ms_ = waited;  // still waiting when the case ended
      }
      std::this_thread::sleep_until(sent + std::chrono::milliseconds(10));
    }
    xcb_disconnect(connection);
  }

  xcb_window_t window_;
  std::atomic<bool> running_{true};
  std::atomic<double> longest_ms_{0};
  std::atomic<int> pings_{0};
  std::atomic<int> unanswered_{0};
  std::thread thread_;
};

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
