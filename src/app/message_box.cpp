// Every box the program shows (message_box.h).
#include "message_box.h"

#include <QAbstractButton>
#include <QEventLoop>

#include <utility>

namespace nimbrel::app {
namespace {

BoxHandler& Handler() {
  static BoxHandler handler;
  return handler;
}

}  // namespace

QMessageBox::StandardButton ShowMessageBox(const BoxRequest& request) {
  if (const BoxHandler& handler = Handler()) return handler(request);

  QMessageBox box(request.icon, request.caption, request.text, request.buttons);
  box.setTextFormat(Qt::PlainText);  // markup in a pasted address is shown, never rendered
  // A screen reader announces the box by its caption and reads its text.
  box.setAccessibleName(request.caption);
  box.setAccessibleDescription(request.text);
  if (request.application_modal) return static_cast<QMessageBox::StandardButton>(box.exec());

  // exec() would make the box application modal; an owner-less box leaves
  // the main window working, so wait in a loop of our own instead.
  QEventLoop loop;
  QMessageBox::StandardButton pressed = QMessageBox::NoButton;
  QObject::connect(&box, &QMessageBox::buttonClicked, &loop,
                   [&](QAbstractButton* button) { pressed = box.standardButton(button); });
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.setWindowModality(Qt::NonModal);
  box.show();
  box.raise();
  box.activateWindow();
  loop.exec();
  return pressed;
}

void ShowConfigureBox(QMessageBox::Icon icon, const QString& text) {
  ShowMessageBox({.icon = icon,
                  .caption = QStringLiteral("Configure"),
                  .text = text,
                  .buttons = QMessageBox::Ok,
                  .application_modal = false});
}

void SetBoxHandler(BoxHandler handler) { Handler() = std::move(handler); }

}  // namespace nimbrel::app
