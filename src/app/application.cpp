// The application object and the boundary no exception crosses
// (application.h).
#include "application.h"

#include <exception>

#include "message_box.h"

// Resources of a static library need an explicit initialisation; outside
// any namespace, as Qt requires.
static void InitialiseResources() { Q_INIT_RESOURCE(style); }

namespace nimbrel::app {
namespace {

QString& TitleStorage() {
  static QString title;
  return title;
}

// Qt's GDI font engine loses glyphs under Wine: every capital I is left out
// ("ID" reads "D"). The FreeType engine, built into our Qt, draws them all
// and draws as on Linux. Chosen before the platform starts, unless the user
// chose a platform.
int& ChooseFontEngine(int& argc) {
#ifdef Q_OS_WIN
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#endif
  return argc;
}

void ShowErrorReport(const QString& message) noexcept {
  try {
    ShowMessageBox({.icon = QMessageBox::Critical,
                    .caption = Application::Title(),
                    .text = message,
                    .buttons = QMessageBox::Ok,
                    .application_modal = true});
  } catch (...) {
    // Nothing is left to report with; the event loop goes on regardless.
  }
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(ChooseFontEngine(argc), argv) { InitialiseResources(); }

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunReported([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

QString Application::Title() {
  const QString& title = TitleStorage();
  return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void Application::SetTitle(const QString& title) { TitleStorage() = title; }

QString FailureText(const std::exception& failure) {
  QString text = QString::fromUtf8(failure.what());
#ifdef Q_OS_WIN
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
  return text;
}

void RunReported(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowErrorReport(FailureText(failure));
  } catch (...) {
    ShowErrorReport(QStringLiteral("An unexpected error occurred."));
  }
}

}  // namespace nimbrel::app
