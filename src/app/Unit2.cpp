// The IP configuration dialog (Unit2.h): the settings boxes, the adapter list
// and the request that re-addresses the station.
#include "Unit2.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "address_keys.h"
#include "application.h"
#include "core/protocol/address_validation.h"
#include "core/net/exchange.h"
#include "core/stations/findings.h"
#include "core/net/host_adapters.h"
#include "core/protocol/messages.h"
#include "core/text/address_text.h"
#include "core/text/text_bytes.h"
#include "far_site.h"
#include "message_box.h"
#include "ui_Unit2.h"

namespace nimbrel::app {

namespace {

QString Text(const ShortText& field) { return QString::fromStdU16String(field.Read()); }

}  // namespace

TForm2::TForm2(QWidget* owner, ExchangeRunner& runner) : ToolDialog(owner, runner), ui(std::make_unique<Ui::TForm2>()) {
  ui->setupUi(this);
  setWindowTitle(QString::fromUtf8(form2_caption));
  SetUpWindow({form2_width, form2_height});
  // Labels take the width of their text, so that a fallback font wider than
  // Tahoma does not cut "Network mask" short.
  for (QLabel* label : findChildren<QLabel*>()) label->resize(label->size().expandedTo(label->sizeHint()));

  for (QLineEdit* box : {ui->lip, ui->mask, ui->gw, ui->dns, ui->ad_ip, ui->ad_mask, ui->ad_gw, ui->ad_dns}) {
    box->installEventFilter(this);
    // Composed input would reach the box past the key filter.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
  }

  connect(ui->Button1, &QPushButton::clicked, this, Reported(this, &TForm2::Button1Click));
  connect(ui->Button2, &QPushButton::clicked, this, Reported(this, &TForm2::Button2Click));
  connect(ui->Button3, &QPushButton::clicked, this, Reported(this, &TForm2::Button3Click));
  connect(ui->ComboBox1, &QComboBox::activated, this, Reported(this, &TForm2::ComboBox1Change));
  connect(ui->copy_button, &QPushButton::clicked, this, Reported(this, &TForm2::copy_buttonClick));

  // Tab reaches nothing that lies below the dialog's edge: the adapter group
  // until Button3Click enlarges the dialog, ad_dns at every height.
  ui->GroupBox2->hide();
  ui->ad_dns->setFocusPolicy(Qt::ClickFocus);
  // The drop-down's list is read by the name of its box.
  ui->ComboBox1->view()->setAccessibleName(ui->ComboBox1->accessibleName());
}

TForm2::~TForm2() = default;

void TForm2::FormShow() {
  if (!cur_device) return;  // opened only on a listed station
  const TDevice& device = cur_device->record;
  setWindowTitle(QStringLiteral(" ") + Text(device.id) + QStringLiteral(" ") + Text(device.mac_text));
  ui->lip->setText(Text(device.ip));
  ui->mask->setText(Text(device.netmask));
  ui->gw->setText(Text(device.gateway));
  ui->dns->setText(Text(device.dns_addr));
}

void TForm2::Button1Click() {
  const SettingsTexts typed{.ip = ui->lip->text().toStdU16String(),
                            .netmask = ui->mask->text().toStdU16String(),
                            .gateway = ui->gw->text().toStdU16String(),
                            .dns = ui->dns->text().toStdU16String()};
  const auto refuse = [this](const SettingsProblem& problem) {
    ShowConfigureBox(QMessageBox::Critical, QString::fromStdString(DescribeProblem(problem)));
    QLineEdit* const at_fault[] = {ui->lip, ui->mask, ui->gw, ui->dns};
    at_fault[static_cast<int>(problem.field)]->setFocus();
  };
  // The boxes in field order: where the address lies on the network is a
  // check of the first box, so it comes before what is wrong with the others.
  const auto checked = ValidateSettings(typed);
  const auto* problem = std::get_if<SettingsProblem>(&checked);
  if (problem != nullptr && problem->field == SettingsField::ip) return refuse(*problem);
  const IPv4Bytes ip = std::get<IPv4Bytes>(ValidateField(SettingsField::ip, typed.ip));
  const auto mask = ValidateField(SettingsField::netmask, typed.netmask);
  const IPv4Bytes* const netmask = std::get_if<IPv4Bytes>(&mask);
  // "Copy settings" fills in the PC's own address: it is for the user to
  // change, never to reach the station.
  // A far station's network is its agent's: its adapters stand for the PC's.
  const std::vector<HostAdapter> own_adapters =
      cur_device && cur_device->far_site ? AgentAdapters(cur_device->far_site->agent) : ReadHostAdapters();
  if (auto on_network =
          CheckAddressOnNetwork(ip, netmask != nullptr ? std::optional(*netmask) : std::nullopt, own_adapters)) {
    on_network->text = typed.ip;  // as typed, not as the address reads back
    return refuse(*on_network);
  }
  if (problem != nullptr) return refuse(*problem);
  const IPv4Settings& settings = std::get<IPv4Settings>(checked);
  if (!cur_device) return;

  if (cur_device->far_site) return SendThroughAgent(settings);

  const ConfigurationRequest request =
      BuildConfigurationRequest(settings.gateway, settings.netmask, settings.ip, cur_device->record.mac, settings.dns);
  // Sent again while no reply comes: a lost request or acknowledgement is
  // no failure, and the same absolute settings twice do no harm.
  Send(
      *ui->Button1,
      [request, exchange = ExchangeWith(*cur_device)](const std::stop_token& stop) mutable {
        exchange.stop = stop;
        return BroadcastAndReceive(request, exchange, configuration_sends).bytes;
      },
      [this, mac = cur_device->record.mac, settings](const std::vector<std::uint8_t>& answer) {
        // Remembered before the search that follows it.
        emit configurationSent(mac, settings, IsConfigurationReply(DecodeAnswerText(answer)));
        if (IsConfigurationReply(DecodeAnswerText(answer)))
          ShowConfigureBox(QMessageBox::NoIcon, QStringLiteral("Successful."));
        else
          ShowConfigureBox(QMessageBox::Critical, QStringLiteral("Error."));
        close();
        emit stationsChanged();  // the discovery after the dialog, once it has closed
      });
}

// The agent re-addresses the station as nimbrel config does there, and says
// whether the station acknowledged.
void TForm2::SendThroughAgent(const IPv4Settings& settings) {
  remote::Request request;
  request.kind = remote::RequestKind::configure;
  request.mac = MacText(cur_device->record.mac);
  request.ip = IPv4Text(settings.ip);
  request.gateway = IPv4Text(settings.gateway);
  request.netmask = IPv4Text(settings.netmask);
  request.dns = IPv4Text(settings.dns);
  Send(
      *ui->Button1,
      [request, site = cur_device->far_site](const std::stop_token& stop) {
        const remote::Response response = AskSite(*site, request, stop);
        return response.exit_status == 0
                   ? std::vector<std::uint8_t>(configuration_reply_tag.begin(), configuration_reply_tag.end())
                   : std::vector<std::uint8_t>();
      },
      [this](const std::vector<std::uint8_t>& answer) {
        // This PC's memory is of its own segment: the site's agent keeps its own.
        if (IsConfigurationReply(DecodeAnswerText(answer)))
          ShowConfigureBox(QMessageBox::NoIcon, QStringLiteral("Successful."));
        else
          ShowConfigureBox(QMessageBox::Critical, QStringLiteral("Error."));
        close();
        emit stationsChanged();
      });
}

void TForm2::Button2Click() { close(); }

void TForm2::Button3Click() {
  // For a far station, its agent's adapters: the PC's own are of no use there.
  const std::vector<HostAdapter> read =
      cur_device && cur_device->far_site ? AgentAdapters(cur_device->far_site->agent) : ReadHostAdapters();
  ui->ComboBox1->clear();
  if (read.empty()) {
    // A PC without IPv4 adapters (a list that cannot be read is reported
    // instead): one item with empty texts, so that the boxes show nothing.
    ui->ComboBox1->addItem(QString());
    adapters[1].ip.StoreBytes({});
    adapters[1].gateway.StoreBytes({});
    adapters[1].netmask.StoreBytes({});
  }
  const int count = static_cast<int>(std::min<std::size_t>(read.size(), AdapterTable::capacity));
  for (int a = 1; a <= count; ++a) {
    const HostAdapter& adapter = read[static_cast<std::size_t>(a - 1)];
    ui->ComboBox1->addItem(QString::fromStdString(adapter.description));
    adapters[a].ip.StoreBytes(adapter.ip);
    adapters[a].gateway.StoreBytes(adapter.gateway);
    adapters[a].netmask.StoreBytes(adapter.netmask);
  }
  ui->ComboBox1->setCurrentIndex(0);
  FillAdapterBoxes(1);
  SetOuterHeight(form2_enlarged_height);
  ui->GroupBox2->show();
}

void TForm2::ComboBox1Change() {
  const int item = ui->ComboBox1->currentIndex();
  if (item >= 0 && item < AdapterTable::capacity) FillAdapterBoxes(item + 1);
}

void TForm2::copy_buttonClick() {
  ui->lip->setText(ui->ad_ip->text());
  ui->gw->setText(ui->ad_gw->text());
  ui->mask->setText(ui->ad_mask->text());
  ui->lip->setFocus();
  ui->lip->deselect();
  ui->lip->end(false);
}

void TForm2::FillAdapterBoxes(int adapter) {
  ui->ad_ip->setText(Text(adapters[adapter].ip));
  ui->ad_gw->setText(Text(adapters[adapter].gateway));
  ui->ad_mask->setText(Text(adapters[adapter].netmask));
}

// Outer height: the frame and caption count where the platform draws them.
void TForm2::SetOuterHeight(int height) {
  const int frame = std::max(0, frameGeometry().height() - geometry().height());
  setFixedHeight(std::max(1, height - frame));
}

void TForm2::addressKeyPress(char16_t& key) {
  if (!AddressKeyPasses(key)) key = 0;
}

// The eight address boxes filter what is typed alike. Escape types nothing
// in a box: it goes on to close the dialog.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
    if (const std::optional<char16_t> typed = TypedCharacter(*static_cast<QKeyEvent*>(event))) {
      char16_t key = *typed;
      addressKeyPress(key);
      if (key == 0) return true;  // swallowed: the box never sees it
    }
  }
  return ToolDialog::eventFilter(watched, event);
}

// Enter clicks nothing: the dialog has no default button.
void TForm2::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  ToolDialog::keyPressEvent(event);
}

}  // namespace nimbrel::app
