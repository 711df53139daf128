#include "Unit3.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "application.h"
#include "core/address_text.h"
#include "core/exchange.h"
#include "core/messages.h"
#include "form_font.h"
#include "message_box.h"
#include "ui_Unit3.h"
#include "window_placement.h"

namespace nimbrel::app {

TForm3* Form3 = nullptr;

namespace {
constexpr int command_length = 4;

// The entry the latest discovery made for `mac`; none when it listed no
// station of that MAC.
const TDevice* ListedWith(const MacBytes& mac) {
  for (int k = 1; k <= device_count; ++k)
    if (devices[k].mac == mac) return &devices[k];
  return nullptr;
}

}  // namespace

TForm3::TForm3(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TForm3>()) {
  ui->setupUi(this);
  if (Form3 == nullptr) Form3 = this;

  // A small caption bar with a close box only.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // Modal to the main window alone: the boxes without an owner that come up
  // while it is open ("Successful.", discovery's errors during an automatic
  // refresh) must never be blocked by it.
  setWindowModality(Qt::WindowModal);
  setFixedSize(262, 66);
  ApplyFormFont(*this);

  Label1 = ui->Label1;
  command = ui->command;
  Button1 = ui->Button1;
  // Where the installed font is wider than Tahoma the label grows to its
  // text, into the free room before the box, rather than cut it short.
  Label1->resize(std::max(Label1->width(), Label1->fontMetrics().horizontalAdvance(Label1->text())), Label1->height());

  connect(Button1, &QPushButton::clicked, this, Reported(this, &TForm3::Button1Click));
}

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::ShowModalFor(int device) {
  device_ = devices[device];
  cur_device = device;
  exec();
}

void TForm3::FormShow() {
  command->setFocus(Qt::OtherFocusReason);
  // The last command stays, selected, so that typing replaces it.
  command->selectAll();
}

void TForm3::Button1Click() {
  if (cur_device == 0) return;
  const QString text = command->text();
  if (text.size() < command_length) {
    ShowMessageBox({.icon = QMessageBox::NoIcon,
                    .caption = Application::Title(),
                    .text = QString::fromUtf8(command_length_message),
                    .buttons = QMessageBox::Ok,
                    .application_modal = true});
    return;
  }
  // The station may have announced new settings to a discovery since the
  // dialog opened; the command must carry those.
  const TDevice* listed = ListedWith(device_.mac);
  const TDevice& station = listed != nullptr ? *listed : device_;
  const CommandMessage message =
      BuildCommandMessage(text.toStdU16String(), ParseIPv4(station.gateway.Read()), ParseIPv4(station.netmask.Read()),
                          ParseIPv4(station.ip.Read()), station.mac);
  BroadcastAndReceiveText(message);  // whatever the station answers is not read
  ShowConfigureBox(QMessageBox::NoIcon, QStringLiteral("Successful."));
  emit stationsChanged();
  accept();
}

void TForm3::showEvent(QShowEvent* event) {
  CentreOnScreen(*this, parentWidget() != nullptr ? parentWidget()->screen() : screen());
  QDialog::showEvent(event);
#ifdef Q_OS_WIN
  // Windows shows a tool window without activating it; the dialog is modal,
  // so it is where the keyboard must go.
  if (!event->spontaneous()) activateWindow();
#endif
  FormShow();
}

}  // namespace nimbrel::app
