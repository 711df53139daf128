// The application object, and the boundary that no exception crosses: a
// failure leaving any handler ends at the default error report and the
// event loop goes on.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace nimbrel::app {

inline constexpr const char* application_title = "Nimbrel Configuration Tool";

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // The caption of the program's own boxes. Kept apart from Qt's display
  // name, which the X11 platform would append to every window caption.
  static QString Title();
  static void SetTitle(const QString& title);
};

// Runs one handler to its end; a failure leaving it ends at the default
// error report instead of unwinding through Qt. The one place that catches
// for the windows: every handler, every event and start-up pass here.
// The report: the failure's message (or "An unexpected error occurred."
// when it carries none), an error icon, the application title as caption.
void RunReported(const std::function<void()>& handler) noexcept;

// A failure's message as a box shows it: the core's UTF-8 text, its line
// breaks in the platform's own form ("\r\n" on Windows).
QString FailureText(const std::exception& failure);

// A slot that runs one handler of `window` as RunReported does, with the
// signal's arguments. Every slot of ours is connected so: a failure ends in
// the slot that raised it and never unwinds through Qt's signal dispatch.
template <typename Window, typename... Arguments>
auto Reported(Window* window, void (Window::*handler)(Arguments...)) {
  return [window, handler](Arguments... arguments) {
    RunReported([&] { (window->*handler)(std::forward<Arguments>(arguments)...); });
  };
}

}  // namespace nimbrel::app
