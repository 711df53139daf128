// Start-up: the style, the title, the main window (whose creation runs the
// first discovery), then the event loop until the main window closes.
#include <cstdio>
#include <cstring>
#include <memory>

#include "Unit1.h"
#include "application.h"
#include "first_search.h"
#include "startup.h"

#ifndef NIMBREL_VERSION
#define NIMBREL_VERSION "unknown"
#endif

namespace {

constexpr const char* help_text =
    "Usage: nimbrel-config [OPTION]...\n"
    "Finds Nimbrel weather stations on the local IPv4 segment and sets them up in\n"
    "a window. It lists the stations that answer a search and, for a chosen one,\n"
    "assigns new IPv4 settings, sends a four-character command, pings it in a\n"
    "terminal or opens its web page.\n"
    "Every request is a UDP broadcast to 255.255.255.255 port 1444 that names its\n"
    "station by MAC; answers come back to UDP port 8444, which only one program\n"
    "on the PC can hold at a time.\n"
    "\n"
    "Options:\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "Qt's own options, such as -platform NAME, are taken as well.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return std::fputs(help_text, stdout) < 0 ? 1 : 0;
    if (std::strcmp(argv[i], "--version") == 0)
      return std::fputs("nimbrel-config " NIMBREL_VERSION "\n", stdout) < 0 ? 1 : 0;
  }
  // The first discovery needs no Qt: its answers come in while Qt starts and
  // the windows are built.
  nimbrel::app::FirstSearch first_search;
  nimbrel::app::Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nimbrel-config"));
  QGuiApplication::setDesktopFileName(QStringLiteral("nimbrel-config"));
  int status = 1;  // start-up failed
  nimbrel::app::RunReported([&] {
    const std::unique_ptr<nimbrel::app::TForm1> form = nimbrel::app::StartUp(app, first_search);
    QObject::connect(form.get(), &nimbrel::app::TForm1::closed, &app, &QCoreApplication::quit);
    form->show();
    status = app.exec();
  });
  return status;
}
