// The program's memory and open file descriptors after 1, 100 and 1000
// discoveries of 100 stations: after warm-up neither may grow.
//
//   memory_bench [DISCOVERIES]
#include <malloc.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Unit1.h"
#include "application.h"
#include "box_counter.h"
#include "core/protocol/device.h"
#include "private_network.h"
#include "process_usage.h"
#include "simulator.h"
#include "startup.h"

using nimbrel::bench::OpenDescriptors;
using nimbrel::bench::ResidentKiB;

int main(int argc, char** argv) {
  nimbrel::test::EnterPrivateNetwork();
  // Asking for fewer than 100 discoveries still gives 100 (an argument of 50 runs 100), so the row
  // at 100 is always reported; the default is 1000.
  const int discoveries = argc > 1 ? std::max(100, std::atoi(argv[1])) : 1000;
  nimbrel::app::Application app(argc, argv);
  nimbrel::test::RequirePrivateNetwork();
  const nimbrel::bench::BoxCounter boxes;
  nimbrel::test::Simulator stations({"--stations", "100"});

  // Start-up performs the first discovery before it returns, which is why the loop below begins
  // counting at 2.
  const auto form = nimbrel::app::StartUp(app);  // discovery 1
  form->show();
  const auto* list = form->findChild<QTreeWidget*>(QStringLiteral("list"));
  std::printf("%12s %10s %14s %6s %5s\n", "discoveries", "RSS KiB", "heap in use B", "rows", "fds");
  const auto report = [&](int done) {
    // Objects queued for deferred deletion are freed before the figures are read, so they do not
    // show up as growth.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    std::printf("%12d %10ld %14zu %6d %5d\n", done, ResidentKiB(), mallinfo2().uordblks, list->topLevelItemCount(),
                OpenDescriptors());
    std::fflush(stdout);
  };
  report(1);
  for (int done = 2; done <= discoveries; ++done) {
    form->Refresh();
    while (form->Searching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // With the default of 1000, rows are printed after 10, 100, 250, 500, 750 and 1000
    // discoveries.
    if (done == 10 || done == 100 || done % 250 == 0 || done == discoveries) report(done);
  }
  // The run fails if any message box appeared or the last listing did not hold all 100 stations.
  if (boxes.count() != 0 || form->Listed().device_count != 100) {
    std::fprintf(stderr, "memory_bench: %d boxes, device_count %d\n", boxes.count(), form->Listed().device_count);
    return 1;
  }
  return 0;
}
