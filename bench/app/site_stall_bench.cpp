// How long the main window does not answer while it lists a far site
// through the broker, pinged as an X11 window manager pings: 1000 stations
// at the site, listed first as the agent last published them, then from a
// fresh search; a "Refresh" (a fresh search alone); and the site's agent
// offline, killed. Debian's mosquitto runs on the router of the tests'
// private network, nimbrel-sim and nimbrel-agent at the site behind it.
// Run it with a display inside its own private network:
//
//   run-in-private-network --display -- env QT_QPA_PLATFORM=xcb site_stall_bench [STATIONS]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "box_counter.h"
#include "broker_fixture.h"
#include "child_process.h"
#include "private_network.h"
#include "simulator.h"
#include "window_pinger.h"

namespace {

using nimbrel::bench::Pinger;

void WaitUntil(const std::function<bool()>& done, int most_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < most_ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void Wait(int ms) {
  WaitUntil([] { return false; }, ms);
}

void Report(const char* name, const Pinger& pinger, const std::string& extra) {
  std::printf("%-40s %10.1f %8d %10d  %s\n", name, pinger.LongestMs(), pinger.Pings(), pinger.Unanswered(),
              extra.c_str());
  std::fflush(stdout);
}

// The rows listed and how long the listing took, once the window has no
// search in hand.
std::string Listed(const nimbrel::app::TForm1& form, const QElapsedTimer& since) {
  const auto* list = form.findChild<QTreeWidget*>(QStringLiteral("list"));
  std::string said = std::to_string(list->topLevelItemCount()) + " rows, " + std::to_string(since.elapsed()) + " ms";
  const QString trouble = list->accessibleDescription();
  if (!trouble.isEmpty()) said += ": " + trouble.left(90).toStdString();
  return said;
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  nimbrel::app::Application app(argc, argv);
  nimbrel::test::RequirePrivateNetwork();
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    std::fprintf(stderr, "site_stall_bench: the X11 platform (xcb) is needed\n");
    return 2;
  }
  const std::string site = nimbrel::test::AddSiteBehindRouter();
  nimbrel::test::BrokerFixture broker;
  std::ofstream(broker.Path("empty.conf")).flush();
  nimbrel::test::RunOrFail({"chmod", "600", broker.Path("empty.conf")});
  nimbrel::test::RunOrFail({"mkdir", "-p", broker.Path("agent-state")});
  broker.Start();
  nimbrel::test::Simulator stations({"--stations", std::to_string(count)}, site);
  const std::string port = std::to_string(nimbrel::test::broker_port);
  nimbrel::test::ChildProcess agent(
      {NIMBREL_AGENT_PATH, "--broker", std::string("mqtts://") + nimbrel::test::router_site_address + ":" + port,
       "--site", nimbrel::test::test_site, "--user", "agent-north", "--password-file", broker.Path("agent.pass"),
       "--cafile", broker.Path("ca.pem"), "--interval", "600", "--keepalive", "5", "--state-directory",
       broker.Path("agent-state"), "--config", broker.Path("empty.conf")},
      nimbrel::test::ChildOptions{.network_namespace = site, .capture_err = false});

  nimbrel::remote::BrokerOptions options;
  options.url = std::string("mqtts://") + nimbrel::test::broker_address + ":" + port;
  options.site = nimbrel::test::test_site;
  options.user = "tech";
  options.password_file = broker.Path("tech.pass");
  options.cafile = broker.Path("ca.pem");

  // The agent's first search published: the window's first listing has them all.
  {
    nimbrel::app::TForm1 probe(nullptr, options);
    WaitUntil(
        [&] {
          if (probe.Searching()) return false;
          if (probe.findChild<QTreeWidget*>(QStringLiteral("list"))->topLevelItemCount() >= count) return true;
          probe.Refresh();
          return false;
        },
        120000);
  }

  const nimbrel::bench::BoxCounter boxes;
  std::printf("%-40s %10s %8s %10s\n", "case", "longest ms", "pings", "unanswered");
  nimbrel::app::TForm1 form(nullptr, options);
  form.show();
  {
    const Pinger pinger(static_cast<xcb_window_t>(form.winId()));
    QElapsedTimer since;
    since.start();
    WaitUntil([&] { return !form.Searching(); }, 120000);
    Wait(50);
    Report("site opened: retained, then fresh", pinger, Listed(form, since));
  }
  // One click on "Refresh", pinged throughout: its longest stall, and how
  // long until the list stood.
  const auto measure_refresh = [&](const char* name) {
    const Pinger pinger(static_cast<xcb_window_t>(form.winId()));
    Wait(100);
    QElapsedTimer since;
    since.start();
    QTimer::singleShot(20, &form, [&] { form.Refresh(); });
    Wait(40);
    WaitUntil([&] { return !form.Searching(); }, 120000);
    Wait(50);
    Report(name, pinger, Listed(form, since));
  };
  measure_refresh("Refresh: a fresh search at the site");
  agent.Signal(SIGKILL);
  agent.Wait(std::chrono::seconds(5));
  Wait(9000);  // the broker gives the agent up after 1.5 keep-alives
  measure_refresh("Refresh with the agent offline");
  form.close();
  if (boxes.count() > 0) std::fprintf(stderr, "site_stall_bench: %d boxes (none expected)\n", boxes.count());
  return 0;
}
