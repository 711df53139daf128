// Start-up: the style, the title, the main window (whose creation runs the
// first discovery), then the event loop until the main window closes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Unit1.h"
#include "application.h"
#include "config_options.h"
#include "first_search.h"
#include "startup.h"

#ifndef NIMBREL_VERSION
// Used when the build does not define a version; it ends up in the --version output.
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
    "  --broker URL           list a far site's stations through this MQTT broker,\n"
    "                         mqtts://HOST[:PORT]: its agent searches its segment\n"
    "  --site NAME            the site to open on (with --broker); the window offers\n"
    "                         every site the broker knows\n"
    "  --user NAME            user name at the broker\n"
    "  --password-file FILE   file whose first line is the broker password\n"
    "  --cafile FILE          the authority that signed the broker's certificate (PEM)\n"
    "  --cert FILE            client certificate for the broker (PEM)\n"
    "  --key FILE             its private key (PEM)\n"
    "  --insecure-plain-mqtt  allow mqtt:// without TLS\n"
    "  --help                 show this text and exit\n"
    "  --version              show the version and exit\n"
    "What the broker options leave out, the user's broker.conf gives (\"Broker...\"\n"
    "in the window keeps it); its broker's sites are offered without options.\n"
    "Qt's own options, such as -platform NAME, are taken as well.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so that they need no display.
  const auto taken = nimbrel::app::TakeConfigOptions(argc, argv);
  // Bad options end the program with status 2 and a message on stderr, before any window exists.
  if (const auto* why = std::get_if<std::string>(&taken)) {
    std::fprintf(stderr, "nimbrel-config: %s\nTry 'nimbrel-config --help' for more information.\n", why->c_str());
    return 2;
  }
  const auto& options = std::get<nimbrel::app::ConfigOptions>(taken);
  // Status 1 when writing to stdout fails, 0 otherwise; the same holds for --version.
  if (options.help) return std::fputs(help_text, stdout) < 0 ? 1 : 0;
  if (options.version) return std::fputs("nimbrel-config " NIMBREL_VERSION "\n", stdout) < 0 ? 1 : 0;
  // Broker settings that go unused only draw a warning; the program carries on.
  if (!options.unused_settings.empty())
    std::fprintf(stderr, "nimbrel-config: the broker settings are not used: %s\n", options.unused_settings.c_str());
  // The first discovery needs no Qt: its answers come in while Qt starts and
  // the windows are built. A far site's come through its agent instead.
  std::optional<nimbrel::app::FirstSearch> first_search;
  // An empty site means this PC's own segment, so the local search starts now. Otherwise
  // first_search stays empty and the other StartUp overload is chosen.
  if (options.broker.site.empty()) first_search.emplace();
  nimbrel::app::Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nimbrel-config"));
  QGuiApplication::setDesktopFileName(QStringLiteral("nimbrel-config"));
  // Stays 1 unless the lambda reaches exec and stores its result.
  int status = 1;  // start-up failed
  nimbrel::app::RunReported([&] {
    // The window is destroyed when the lambda returns after exec, while `app` still exists.
    const std::unique_ptr<nimbrel::app::TForm1> form = first_search
                                                           ? nimbrel::app::StartUp(app, *first_search, options.broker)
                                                           : nimbrel::app::StartUp(app, options.broker);
    // Closing the main window ends the event loop, so exec returns.
    QObject::connect(form.get(), &nimbrel::app::TForm1::closed, &app, &QCoreApplication::quit);
    form->show();
    status = app.exec();
  });
  return status;
}
