// The window's discovery of 4096 stations that answer in one burst: the time
// from the click on "Refresh" until the list is complete, against the
// protocol's floor (the last row's answer, plus one answer wait unless the
// table is full, which ends the discovery at once), and the rows listed.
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
#include "core/device.h"
#include "core/exchange.h"
#include "private_network.h"
#include "simulator.h"

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  nimbrel::app::Application app(argc, argv);
  nimbrel::test::RequirePrivateNetwork();
  const nimbrel::bench::BoxCounter boxes;
  constexpr int stations = nimbrel::DeviceTable::capacity;
  nimbrel::test::Simulator sim({"--stations", std::to_string(stations)});

  nimbrel::app::TForm1 form;
  form.show();
  QCoreApplication::processEvents();
  const auto* list = form.findChild<QTreeWidget*>(QStringLiteral("list"));
  using clock_type = std::chrono::steady_clock;
  auto last_row = clock_type::now();
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &form, [&] { last_row = clock_type::now(); });
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%6s %6s %10s %10s %10s\n", "sent", "rows", "wall ms", "floor ms", "over ms");
  for (int i = 0; i < repeats; ++i) {
    const auto start = clock_type::now();
    form.Refresh();
    const auto end = clock_type::now();
    // A full table ends the discovery at its last row, with no answer wait after it.
    const bool full = list->topLevelItemCount() == stations;
    const double floor = ms(last_row - start) + (full ? 0.0 : ms(nimbrel::answer_wait));
    std::printf("%6d %6d %10.1f %10.1f %10.2f\n", stations, list->topLevelItemCount(), ms(end - start), floor,
                ms(end - start) - floor);
    std::fflush(stdout);
    QCoreApplication::processEvents();
  }
  return boxes.count() == 0 ? 0 : 1;
}
