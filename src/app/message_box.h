// Every box the program shows goes through here, so that tests can read and
// answer boxes without a nested event loop blocking them.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace nimbrel::app {

struct BoxRequest {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption;
  QString text;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  // false: a box with no owner window; the other windows stay enabled while
  // it waits, so timers and clicks on them still run. true: every other
  // window of the program waits until it is closed.
  bool application_modal = false;
};

// Shows the box and returns, once it is closed, the button that closed it
// (NoButton when the program is quitting meanwhile). The text is plain text:
// it may quote what the user typed or a station sent.
QMessageBox::StandardButton ShowMessageBox(const BoxRequest& request);

// The result box of a dialog's exchange: caption "Configure", one OK button,
// no owner window.
void ShowConfigureBox(QMessageBox::Icon icon, const QString& text);

// Replaces how boxes are shown; an empty handler brings back the real boxes.
using BoxHandler = std::function<QMessageBox::StandardButton(const BoxRequest&)>;
void SetBoxHandler(BoxHandler handler);

}  // namespace nimbrel::app
