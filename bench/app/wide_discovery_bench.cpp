// The window's discovery of 4096 stations that answer in one burst: the time
// from the click on "Refresh" until the list is complete, against the
// protocol's floor (the last row's answer, plus one answer wait unless the
// table is full, which ends the discovery at once), and the rows listed.
//
// Two cases: a new site, where every station lies outside the PC's subnet
// and so carries a finding (a warning mark and its sentences), and the same
// stations once the PC has an address in their subnet, with no finding.
// The window has the program's own style, as start-up gives it. Run it
// under `xvfb-run -a` with QT_QPA_PLATFORM=xcb to measure the X11 platform,
// whose icon lookups the offscreen platform does not make.
//
//   wide_discovery_bench [repeats]
#include <QAbstractItemModel>
#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"
#include "application.h"
#include "box_counter.h"
#include "core/protocol/device.h"
#include "core/net/exchange.h"
#include "private_network.h"
#include "simulator.h"
#include "startup.h"
#include "style/style_registry.h"

namespace {

// Rows whose tooltip says more than where the station was heard.
int RowsWithFindings(const QTreeWidget& list) {
  int rows = 0;
  for (int r = 0; r < list.topLevelItemCount(); ++r)
    if (!list.topLevelItem(r)->icon(0).isNull()) ++rows;
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  nimbrel::app::Application app(argc, argv);
  nimbrel::test::RequirePrivateNetwork();
  nimbrel::app::SelectStyle(app, QString::fromUtf8(nimbrel::app::default_style_name));
  const nimbrel::bench::BoxCounter boxes;
  constexpr int stations = nimbrel::DeviceTable::capacity;
  nimbrel::test::Simulator sim({"--stations", std::to_string(stations)});

  nimbrel::app::TForm1 form;
  while (form.Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  form.show();
  QCoreApplication::processEvents();
  using clock_type = std::chrono::steady_clock;
  auto last_row = clock_type::now();
  const auto* list = form.findChild<QTreeWidget*>(QStringLiteral("list"));
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &form, [&] { last_row = clock_type::now(); });
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%-16s %6s %6s %9s %10s %10s %10s\n", "case", "sent", "rows", "findings", "wall ms", "floor ms",
              "over ms");
  const auto run = [&](const char* name) {
    for (int i = 0; i < repeats; ++i) {
      const auto start = clock_type::now();
      form.Refresh();
      while (form.Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      const auto end = clock_type::now();
      // A full table ends the discovery at its last row, with no answer wait after it.
      const bool full = list->topLevelItemCount() == stations;
      const double floor = ms(last_row - start) + (full ? 0.0 : ms(nimbrel::answer_wait));
      std::printf("%-16s %6d %6d %9d %10.1f %10.1f %10.2f\n", name, stations, list->topLevelItemCount(),
                  RowsWithFindings(*list), ms(end - start), floor, ms(end - start) - floor);
      std::fflush(stdout);
      QCoreApplication::processEvents();
    }
  };
  // The stations are 10.0.0.101 onwards; the PC is 192.168.1.10/24.
  run("with findings");
  // An adapter of the PC in their subnet (a veth pair of its own, since a
  // second address on nb-pc would not be its first).
  nimbrel::test::RunIpHere({"link", "add", "nb-wide1", "type", "veth", "peer", "name", "nb-wide2"});
  nimbrel::test::RunIpHere({"address", "add", "10.0.255.250/16", "dev", "nb-wide1"});
  nimbrel::test::RunIpHere({"link", "set", "nb-wide1", "up"});
  nimbrel::test::RunIpHere({"link", "set", "nb-wide2", "up"});
  run("without findings");
  return boxes.count() == 0 ? 0 : 1;
}
