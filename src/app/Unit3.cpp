// The send command dialog (Unit3.h): the four characters and their message.
#include "Unit3.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "application.h"
#include "core/net/exchange.h"
#include "core/protocol/messages.h"
#include "core/text/address_text.h"
#include "far_site.h"
#include "message_box.h"
#include "ui_Unit3.h"

namespace nimbrel::app {

namespace {
constexpr int command_length = 4;
}  // namespace

TForm3::TForm3(QWidget* owner, ExchangeRunner& runner) : ToolDialog(owner, runner), ui(std::make_unique<Ui::TForm3>()) {
  ui->setupUi(this);
  SetUpWindow({262, 66});

  // Where the installed font is wider than Tahoma the label grows to its
  // text, into the free room before the box, rather than cut it short.
  ui->Label1->resize(std::max(ui->Label1->width(), ui->Label1->fontMetrics().horizontalAdvance(ui->Label1->text())),
                     ui->Label1->height());

  connect(ui->Button1, &QPushButton::clicked, this, Reported(this, &TForm3::Button1Click));
}

TForm3::~TForm3() = default;

void TForm3::StationsListed(const ListedStations& listed) {
  if (!cur_device) return;
  // Not listed this time: "Send" carries the settings last announced.
  if (std::optional<Station> relisted = listed.WithMac(cur_device->record.mac)) cur_device = std::move(relisted);
}

void TForm3::FormShow() {
  ui->command->setFocus(Qt::OtherFocusReason);
  // The last command stays, selected, so that typing replaces it.
  ui->command->selectAll();
}

void TForm3::Button1Click() {
  if (!cur_device) return;
  const QString text = ui->command->text();
  if (text.size() < command_length) {
    ShowMessageBox({.icon = QMessageBox::NoIcon,
                    .caption = Application::Title(),
                    .text = QString::fromUtf8(command_length_message),
                    .buttons = QMessageBox::Ok,
                    .application_modal = true});
    return;
  }
  if (cur_device->far_site) {
    // The agent sends it once, as nimbrel send does there.
    remote::Request request;
    request.kind = remote::RequestKind::command;
    request.mac = MacText(cur_device->record.mac);
    request.command = text.toStdString();
    Send(
        *ui->Button1,
        [request, site = cur_device->far_site](const std::stop_token& stop) {
          const remote::Response response = AskSite(*site, request, stop);
          if (response.exit_status != 0)
            throw std::runtime_error(response.err.empty() ? std::string("Error.") : response.err);
          return std::vector<std::uint8_t>();
        },
        [this](const std::vector<std::uint8_t>&) {
          ShowConfigureBox(QMessageBox::NoIcon, QStringLiteral("Successful."));
          accept();
          emit stationsChanged();
        });
    return;
  }
  const Announcement& station = cur_device->announced;
  const CommandMessage message =
      BuildCommandMessage(text.toStdU16String(), station.gateway, station.netmask, station.ip, station.mac);
  Send(
      *ui->Button1,
      [message, exchange = ExchangeWith(*cur_device)](const std::stop_token& stop) mutable {
        exchange.stop = stop;
        BroadcastAndReceive(message, exchange);  // whatever the station answers is not read
        return std::vector<std::uint8_t>();
      },
      [this](const std::vector<std::uint8_t>&) {
        ShowConfigureBox(QMessageBox::NoIcon, QStringLiteral("Successful."));
        accept();
        emit stationsChanged();  // the discovery after the dialog, once it has closed
      });
}

}  // namespace nimbrel::app
