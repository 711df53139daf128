#include "Unit3.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "application.h"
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

void TForm3::ShowModalFor(const Station& station) {
  cur_device = station;
  exec();
}

void TForm3::StationsListed(const ListedStations& listed) {
  if (!cur_device) return;
  // Not listed this time: "Send" carries the settings last announced.
  if (std::optional<Station> relisted = listed.WithMac(cur_device->record.mac)) cur_device = std::move(relisted);
}

void TForm3::FormShow() {
  command->setFocus(Qt::OtherFocusReason);
  // The last command stays, selected, so that typing replaces it.
  command->selectAll();
}

void TForm3::Button1Click() {
  if (!cur_device) return;
  const QString text = command->text();
  if (text.size() < command_length) {
    ShowMessageBox({.icon = QMessageBox::NoIcon,
                    .caption = Application::Title(),
                    .text = QString::fromUtf8(command_length_message),
                    .buttons = QMessageBox::Ok,
                    .application_modal = true});
    return;
  }
  const Announcement& station = cur_device->announced;
  const CommandMessage message =
      BuildCommandMessage(text.toStdU16String(), station.gateway, station.netmask, station.ip, station.mac);
  BroadcastAndReceive(message, ExchangeWith(*cur_device));  // whatever the station answers is not read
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
