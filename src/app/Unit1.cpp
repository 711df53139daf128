// The main window (Unit1.h): its list, its commands and its discovery.
#include "Unit1.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QDir>
#include <QContextMenuEvent>
#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "broker_settings.h"
#include "core/net/broadcast_interfaces.h"
#include "core/net/route_check.h"
#include "core/text/address_text.h"
#include "core/stations/stations_csv.h"
#include "core/stations/device_discovery.h"
#include "site_labels.h"
#include "site_search.h"
#include "core/net/exchange.h"
#include "core/stations/findings.h"
#include "core/stations/station_search.h"
#include "core/net/host_adapters.h"
#include "core/protocol/messages.h"
#include "application.h"
#include "file_names.h"
#include "first_search.h"
#include "form_font.h"
#include "grid_lines.h"
#include "launch.h"
#include "message_box.h"
#include "ui_Unit1.h"
#include "window_placement.h"

namespace nimbrel::app {

namespace {

enum Column { number_column, id_column, ip_column, gateway_column, netmask_column, dns_column, mac_column, label_column };

constexpr int number_width = 35;
constexpr int id_width = 50;
constexpr int address_max_width = 95;  // IP, Gateway, NetMask and DNS
constexpr int shared_columns = 5;      // those four and "MAC Addr"
// The label column after "MAC Addr": the window is wider by it, so that the
// other columns keep their widths.
constexpr int label_width = 130;
// Below the height of a row's text, so that a mark never makes rows taller.
constexpr int mark_size = 12;
// The longest the window lists answers at one go before it paints and
// answers again: a burst of 4096 answers is listed in many batches.
constexpr qint64 batch_ms = 20;
// The row below the window's first controls, with "Search on": the window
// is taller by it, so that the others keep their places.
constexpr int where_row_height = 28;
constexpr int first_height = 210;
// "Broker..." at the right end of the "Search on" row.
constexpr int broker_button_width = 80;
// Where a far station's adapter is kept in its row, for the saved list.
constexpr int far_adapter_role = Qt::UserRole + 1;

// What a row says beyond its cells, in its tooltip and, for a screen
// reader, in its accessible description.
void SetRowNote(QTreeWidgetItem& row, const QString& note) {
  for (int column = number_column; column <= label_column; ++column) {
    row.setToolTip(column, note);
    row.setData(column, Qt::AccessibleDescriptionRole, note);
  }
}

// The label column's cell; an empty one reads "No label" to a screen reader.
void SetLabelCell(QTreeWidgetItem& row, const QString& label) {
  row.setText(label_column, label);
  row.setData(label_column, Qt::AccessibleTextRole, label.isEmpty() ? QStringLiteral("No label") : label);
}

// A row with findings: a warning mark before its number, and the findings
// in its note, after whatever the note says already.
void ShowFindings(QTreeWidgetItem& row, const std::vector<std::string>& findings, const QIcon& mark) {
  row.setIcon(number_column, mark);
  QString note = row.toolTip(number_column);
  for (const std::string& sentence : findings) {
    if (!note.isEmpty()) note += u'\n';
    note += QString::fromStdString(sentence);
  }
  SetRowNote(row, note);
}

}  // namespace

QString RowToolTip(const BroadcastInterface* heard_on) {
  QStringList lines;
  if (heard_on) lines << QStringLiteral("Heard on %1").arg(QString::fromStdString(DescribeInterface(*heard_on)));
  return lines.join(QLatin1Char('\n'));
}

QString SearchTroubleText(const CollectOutcome& outcome) {
  QStringList lines;
  if (outcome.end == CollectEnd::deadline) lines << DeadlineReachedText();
  for (const std::string& sentence : DescribeTrouble(outcome.trouble)) lines << QString::fromStdString(sentence);
  if (outcome.answers_lost > 0) lines << AnswersLostText(outcome.answers_lost);
  return lines.join(QLatin1Char('\n'));
}

QString AnswersLostText(std::uint64_t lost) {
  if (lost == 0) return {};
  return QStringLiteral(
             "%1 answer(s) to the last search were lost: the PC's receive buffer was full. "
             "Click \"Refresh\" to search again. On Linux, net.core.rmem_max of 4194304 or more "
             "lets the program keep every answer.")
      .arg(lost);
}

QString DeadlineReachedText() {
  return QStringLiteral(
             "The last search reached its deadline of %1 s while answers were still coming: the stations heard "
             "until then are listed. Click \"Refresh\" to search again.")
      .arg(default_search_deadline.count());
}

TForm1::TForm1(QWidget* parent) : TForm1(parent, nullptr) { FormCreate(); }

TForm1::TForm1(QWidget* parent, FirstSearch& first) : TForm1(parent, &first) {}

TForm1::TForm1(QWidget* parent, const remote::BrokerOptions& broker) : TForm1(parent, nullptr) {
  UseBroker(broker);
  FormCreate();
}

void TForm1::UseBroker(const remote::BrokerOptions& broker) {
  broker_ = broker;
  broker_->site.clear();
  if (!broker.site.empty()) {
    remote::SiteSummary named;
    named.site = broker.site;
    sites_ = {named};
    where->addItem(SiteChoiceText(named));
    where->setCurrentIndex(1);
    auto chosen = std::make_shared<FarSite>();
    chosen->broker = broker;
    far_ = std::move(chosen);
    retained_first_ = true;
  }
  ShowSiteState();
  ReadSiteList();
}

TForm1::TForm1(QWidget* parent, FirstSearch* first)
    : QWidget(parent),
      ui(std::make_unique<Ui::TForm1>()),
      stations_(std::make_unique<ListedStations>()),
      receive_buffer_(receive_buffer_bytes),
      first_search_(first),
      runner_(first != nullptr ? first->TakeRunner() : std::make_unique<ExchangeRunner>()) {
  // A frame with a close box only. Not Qt::Tool: a tool window gets no
  // task-bar entry, and this window is the program's task-bar window. Set
  // before the controls exist, which would each be restyled for it.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  ui->setupUi(this);

  setWindowTitle(QString::fromUtf8(form1_caption));
  setFixedSize(595 + label_width, first_height + where_row_height);
  MakeWhereRow();
  ApplyFormFont(*this);
  ui->list->resize(ui->list->width() + label_width, ui->list->height());
  for (QWidget* right : {static_cast<QWidget*>(ui->Button1), static_cast<QWidget*>(ui->Button2),
                         static_cast<QWidget*>(ui->autorefresh)})
    right->move(right->x() + label_width, right->y());
  ui->list->setColumnCount(label_column + 1);
  ui->list->headerItem()->setText(label_column, QStringLiteral("Label"));
  memory_ = NewSiteMemory();  // opened when first used

  SetUpList();

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addActions({ui->Ping1, ui->HTTP1, ui->Sendcommand1, ui->IP1});
  PopupMenu1->addSeparator();
  SaveList1 = new QAction(QStringLiteral("Save list..."), this);
  SaveList1->setObjectName(QStringLiteral("SaveList1"));
  SaveList1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  ApplyPlan1 = new QAction(QStringLiteral("Apply plan..."), this);
  ApplyPlan1->setObjectName(QStringLiteral("ApplyPlan1"));
  ApplyPlan1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  StationLabel1 = new QAction(QStringLiteral("Label..."), this);
  StationLabel1->setObjectName(QStringLiteral("StationLabel1"));
  StationLabel1->setShortcut(QKeySequence(Qt::Key_F2));
  History1 = new QAction(QStringLiteral("History..."), this);
  History1->setObjectName(QStringLiteral("History1"));
  History1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  PopupMenu1->addActions({SaveList1, ApplyPlan1});
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({StationLabel1, History1});
  // Their shortcuts work wherever the focus is in the window.
  addActions({SaveList1, ApplyPlan1, StationLabel1, History1});

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(timer1_interval_ms);
  // A coarse timer may fire up to 5 % early; automatic discoveries are to
  // follow each other a full interval apart.
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setSingleShot(false);

  QFont link_font = ui->Label1->font();
  link_font.setUnderline(true);
  ui->Label1->setFont(link_font);
  ui->Label1->setForegroundRole(QPalette::Link);
  ui->Label1->installEventFilter(this);
  ui->list->installEventFilter(this);
  QFont credit_font = ui->Label2->font();
  credit_font.setItalic(true);
  ui->Label2->setFont(credit_font);
  // A muted text colour: the classic dark-shadow colour would vanish on a
  // dark window.
  ui->Label2->setForegroundRole(QPalette::PlaceholderText);

  // Each handler runs to its end; a failure leaving one ends at the default
  // error report.
  connect(ui->Button1, &QPushButton::clicked, this, Reported(this, &TForm1::Button1Click));
  connect(ui->Button2, &QPushButton::clicked, this, Reported(this, &TForm1::Button2Click));
  connect(ui->autorefresh, &QCheckBox::toggled, this, Reported(this, &TForm1::autorefreshClick));
  connect(Timer1, &QTimer::timeout, this, Reported(this, &TForm1::Timer1Timer));
  connect(ui->Ping1, &QAction::triggered, this, Reported(this, &TForm1::Ping1Click));
  connect(ui->HTTP1, &QAction::triggered, this, Reported(this, &TForm1::HTTP1Click));
  connect(ui->Sendcommand1, &QAction::triggered, this, Reported(this, &TForm1::Sendcommand1Click));
  connect(ui->IP1, &QAction::triggered, this, Reported(this, &TForm1::IP1Click));
  connect(SaveList1, &QAction::triggered, this, Reported(this, &TForm1::SaveList1Click));
  connect(ApplyPlan1, &QAction::triggered, this, Reported(this, &TForm1::ApplyPlan1Click));
  connect(StationLabel1, &QAction::triggered, this, Reported(this, &TForm1::StationLabel1Click));
  connect(History1, &QAction::triggered, this, Reported(this, &TForm1::History1Click));
  connect(ui->list, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { RunReported([&] { ShowPopupMenu1(position); }); });
}

void TForm1::MakeWhereRow() {
  where = new QComboBox(this);
  where->setObjectName(QStringLiteral("where"));
  where->setGeometry(74, first_height + 2, 250, 22);
  where->addItem(QStringLiteral("This PC"));
  where->setAccessibleName(QStringLiteral("Search on"));
  where->setAccessibleDescription(
      QStringLiteral("Where the stations are searched for: this PC's own adapters, or a site known to the broker, "
                     "through its agent"));
  where->view()->setAccessibleName(where->accessibleName());
  where_label = new QLabel(QStringLiteral("Search &on:"), this);
  where_label->setObjectName(QStringLiteral("where_label"));
  where_label->setGeometry(8, first_height + 6, 64, 14);
  where_label->setBuddy(where);
  site_state = new QLabel(this);
  site_state->setObjectName(QStringLiteral("site_state"));
  site_state->setGeometry(332, first_height + 6, 595 + label_width - 340 - broker_button_width - 8, 14);
  site_state->setTextFormat(Qt::PlainText);
  site_state->setAccessibleName(QStringLiteral("Site's agent"));
  broker_button = new QPushButton(QStringLiteral("&Broker..."), this);
  broker_button->setObjectName(QStringLiteral("broker_button"));
  broker_button->setGeometry(595 + label_width - 8 - broker_button_width, first_height + 1, broker_button_width, 24);
  broker_button->setAccessibleName(QStringLiteral("Broker settings"));
  broker_button->setAccessibleDescription(
      QStringLiteral("The MQTT broker through which far sites are reached: its address, user, password and "
                     "certificates"));
  setTabOrder(ui->Label1, where);
  setTabOrder(where, broker_button);
  connect(broker_button, &QPushButton::clicked, this, Reported(this, &TForm1::brokerClick));
  connect(where, &QComboBox::activated, this, Reported(this, &TForm1::whereChange));
  // The broker's sites are read again each time "Search on" is reached.
  where->installEventFilter(this);
}

void TForm1::ReadSiteList() {
  if (!broker_ || reading_sites_) return;
  reading_sites_ = true;
  runner_->Run([this, broker = *broker_](const std::stop_token&) {
    std::vector<remote::SiteSummary> sites;
    QString trouble;
    try {
      const auto connection = ConnectToBroker(broker);
      sites = remote::ReadSites(*connection);
      connection->Disconnect();
    } catch (const remote::RemoteError& failure) {
      trouble = SiteTroubleText(broker.site, failure);
    } catch (const std::exception& failure) {
      trouble = QString::fromUtf8(failure.what());
    }
    QMetaObject::invokeMethod(
        this, [this, sites = std::move(sites), trouble] { RunReported([&] { ShowSites(sites, trouble); }); },
        Qt::QueuedConnection);
  });
}

void TForm1::ShowSites(const std::vector<remote::SiteSummary>& sites, const QString& trouble) {
  reading_sites_ = false;
  // Not under the user's hands: an open list of choices keeps its items.
  if (trouble.isEmpty() && !where->view()->isVisible()) {
    std::vector<remote::SiteSummary> offered = sites;
    // The site chosen stays offered, known to the broker or not.
    if (far_ && std::none_of(offered.begin(), offered.end(),
                             [&](const remote::SiteSummary& site) { return site.site == far_->Name(); })) {
      remote::SiteSummary named;
      named.site = far_->Name();
      offered.push_back(named);
    }
    sites_ = std::move(offered);
    where->clear();
    where->addItem(QStringLiteral("This PC"));
    for (const remote::SiteSummary& site : sites_) {
      where->addItem(SiteChoiceText(site));
      if (far_ && site.site == far_->Name()) where->setCurrentIndex(where->count() - 1);
    }
  } else if (!far_) {
    ShowTrouble(trouble);
  }
  emit sitesRead();
}

void TForm1::whereChange(int item) {
  std::shared_ptr<const FarSite> chosen;
  if (item > 0 && broker_ && static_cast<std::size_t>(item) <= sites_.size()) {
    auto site = std::make_shared<FarSite>();
    site->broker = *broker_;
    site->broker.site = sites_[static_cast<std::size_t>(item - 1)].site;
    site->agent = sites_[static_cast<std::size_t>(item - 1)].status;
    chosen = std::move(site);
  }
  if ((chosen == nullptr) == (far_ == nullptr) && (!chosen || chosen->Name() == far_->Name())) return;
  far_ = std::move(chosen);
  retained_first_ = far_ != nullptr;
  ShowSiteState();
  if (Searching()) {
    // The search under way is the other place's: it ends unlisted, and what
    // was queued behind it is dropped (a reading of the sites is asked again).
    runner_->Stop();
    reading_sites_ = false;
    feed_.reset();
    discovery_.reset();
    to_list_.clear();
    end_.reset();
    refresh_queued_ = false;
    fresh_follows_ = false;
    replace_rows_ = false;
  }
  Refresh();
}

void TForm1::brokerClick() { emit brokerSettingsRequested(); }

void TForm1::UseSavedBroker() {
  const BrokerSettingsInUse saved = LoadBrokerSettings();
  if (saved.settings.broker.empty()) return;
  remote::BrokerOptions broker = BrokerOptionsOf(saved.settings);
  broker.insecure_plain_mqtt = broker_ && broker_->insecure_plain_mqtt;
  broker.expiry_seconds = broker_ ? broker_->expiry_seconds : broker.expiry_seconds;
  broker_ = broker;
  // The site chosen is reached through the broker as now saved.
  if (far_) {
    auto moved = std::make_shared<FarSite>(*far_);
    moved->broker = broker;
    moved->broker.site = far_->Name();
    far_ = std::move(moved);
  }
  ShowSiteState();
  ReadSiteList();
}

void TForm1::HeardAgent(const remote::SiteSummary& agent, bool known) {
  for (std::size_t k = 0; k < sites_.size(); ++k) {
    if (sites_[k].site != agent.site) continue;
    if (known) sites_[k] = agent;
    where->setItemText(static_cast<int>(k + 1), SiteChoiceText(sites_[k]));
  }
  if (far_ && far_->Name() == agent.site) {
    auto heard = std::make_shared<FarSite>(*far_);
    heard->agent = agent.status;
    if (stations_->far_site == far_) stations_->far_site = heard;
    if (search_far_ == far_) search_far_ = heard;
    far_ = std::move(heard);
  }
  ShowSiteState();
}

void TForm1::ShowSiteState() {
  QString state;
  if (far_) {
    const auto summary = std::find_if(sites_.begin(), sites_.end(),
                                      [&](const remote::SiteSummary& site) { return site.site == far_->Name(); });
    if (summary != sites_.end() && (!summary->status.version.empty() || !summary->seen.empty())) {
      state = QStringLiteral("Agent %1").arg(QString::fromStdString(remote::AgentState(*summary)));
      if (!summary->status.last_search.empty())
        state += QStringLiteral(", last search %1").arg(QString::fromStdString(summary->status.last_search));
    } else {
      state = QStringLiteral("Agent not heard yet");
    }
  }
  site_state->setText(state);
  site_state->setAccessibleDescription(state);
}

TForm1::~TForm1() {
  runner_.reset();  // no exchange hands this window anything any more
}

void TForm1::FormCreate() { Refresh(); }

void TForm1::Refresh() { ui->Button1->click(); }

void TForm1::SetUpList() {
  QHeaderView* header = ui->list->header();
  header->setMinimumSectionSize(1);
  header->setSectionsMovable(false);
  header->setSectionResizeMode(QHeaderView::Fixed);
  // FitColumns sizes "MAC Addr" itself: the header's own stretching keeps
  // an old width when the list narrows.
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ui->list->setColumnWidth(number_column, number_width);
  ui->list->setColumnWidth(id_column, id_width);
  ui->list->setColumnWidth(label_column, label_width);
  ui->list->setItemDelegate(new GridLineDelegate(ui->list));
  ui->list->setIconSize(QSize(mark_size, mark_size));
  ui->list->viewport()->installEventFilter(this);
  FitColumns();
}

// The address columns and "MAC Addr" share what "№" and "ID" leave of the
// visible width; the addresses stop at their maximum and MAC takes the rest.
void TForm1::FitColumns() {
  const int free_width = std::max(0, ui->list->viewport()->width() - number_width - id_width - label_width);
  const int share = std::min(address_max_width, free_width / shared_columns);
  for (int column = ip_column; column <= dns_column; ++column) ui->list->setColumnWidth(column, share);
  ui->list->setColumnWidth(mac_column, free_width - (dns_column - ip_column + 1) * share);
}

int TForm1::SelectedDevice() const {
  const QModelIndexList rows = ui->list->selectionModel()->selectedRows();
  if (rows.isEmpty()) return 0;
  const int device = rows.first().row() + 1;
  return device <= stations_->device_count ? device : 0;
}

std::optional<Station> TForm1::SelectedStation() const {
  const int device = SelectedDevice();
  if (device == 0) return std::nullopt;
  return stations_->At(device);
}

// Made once, at the size it is drawn: a platform's icon lookup takes
// milliseconds, and so does scaling an icon for each row it is painted in.
const QIcon& TForm1::WarningMark() {
  if (warning_mark_.isNull())
    warning_mark_ = QIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(mark_size, mark_size)));
  return warning_mark_;
}

void TForm1::ShowError(const QString& message) {
  ShowMessageBox({.icon = QMessageBox::Critical,
                  .caption = QStringLiteral("Error!"),
                  .text = message,
                  .buttons = QMessageBox::Ok,
                  .application_modal = false});
}

void TForm1::Button1Click() {
  if (Searching()) {
    // Whatever asked for it, one search after this one lists what changed
    // meanwhile; more clicks add nothing to that.
    refresh_queued_ = true;
    ShowSearching(true);
    return;
  }
  StartSearch();
}

void TForm1::StartSearch() {
  if (far_) return StartSiteSearch();
  search_far_.reset();
  stations_->far_site.reset();
  // The chosen station is chosen again when it answers again, and the list
  // scrolls back to where it was.
  const std::optional<Station> chosen = SelectedStation();
  chosen_mac_ = chosen ? std::optional(chosen->record.mac) : std::nullopt;
  const QModelIndex top = ui->list->indexAt(QPoint(0, 0));
  top_row_ = top.isValid() ? top.row() : 0;
  ++search_number_;  // what the memory says of the last search is for its rows alone
  ui->list->clear();
  to_list_.clear();
  end_.reset();
  discovery_.emplace(stations_->devices, stations_->device_count);
  feed_ = std::make_shared<SearchFeed>([this] {
    QMetaObject::invokeMethod(this, [this] { RunReported([this] { TakeAnswers(); }); }, Qt::QueuedConnection);
  });
  ShowSearching(true);
  runner_->Run([feed = feed_, buffer = receive_buffer_](const std::stop_token& stop) { feed->Run(buffer, stop); });
}

void TForm1::StartSiteSearch() {
  const std::optional<Station> chosen = SelectedStation();
  chosen_mac_ = chosen ? std::optional(chosen->record.mac) : std::nullopt;
  const QModelIndex top = ui->list->indexAt(QPoint(0, 0));
  top_row_ = top.isValid() ? top.row() : 0;
  ++search_number_;
  const bool retained = std::exchange(retained_first_, false);
  fresh_follows_ = retained;
  replace_rows_ = !retained;
  search_far_ = far_;
  if (retained) {
    ui->list->clear();
    stations_->far_site = far_;
  }
  to_list_.clear();
  end_.reset();
  // The count changes with the first station stored, after the rows shown are gone.
  discovery_.emplace(stations_->devices, stations_->device_count);
  feed_ = std::make_shared<SearchFeed>([this] {
    QMetaObject::invokeMethod(
        this, [this] { RunReported([this] { TakeAnswers(); }); }, Qt::QueuedConnection);
  });
  ShowSearching(true);
  runner_->Run([this, feed = feed_, site = far_, retained](const std::stop_token& stop) {
    RunSiteSearch(*feed, *site, retained, stop, [this](const remote::SiteSummary& agent, bool known) {
      QMetaObject::invokeMethod(
          this, [this, agent, known] { RunReported([&] { HeardAgent(agent, known); }); }, Qt::QueuedConnection);
    });
  });
}

void TForm1::ListFirstSearch() {
  if (first_search_ == nullptr) return;
  WarningMark();  // made while the search still runs: it takes milliseconds
  ++search_number_;
  ui->list->clear();
  discovery_.emplace(stations_->devices, stations_->device_count);
  feed_ = std::make_shared<SearchFeed>();  // marks the search under way while it is listed
  SearchFeed::Taken taken = std::exchange(first_search_, nullptr)->Feed().TakeAll();
  to_list_.assign(std::make_move_iterator(taken.answers.begin()), std::make_move_iterator(taken.answers.end()));
  end_ = std::move(taken.end);
  // The window is not shown yet: it lists every row at once.
  while (!to_list_.empty()) {
    ListAnswer(to_list_.front());
    to_list_.pop_front();
  }
  EndSearch();
}

void TForm1::TakeAnswers() {
  if (!feed_) return;
  SearchFeed::Taken taken = feed_->Take();
  to_list_.insert(to_list_.end(), std::make_move_iterator(taken.answers.begin()),
                  std::make_move_iterator(taken.answers.end()));
  if (taken.end) end_ = std::move(taken.end);
  if (replace_rows_ && (!to_list_.empty() || (end_ && !end_->failure))) {
    // The fresh search's stations take the place of those shown.
    replace_rows_ = false;
    ui->list->clear();
    stations_->far_site = search_far_;
  }
  QElapsedTimer batch;
  batch.start();
  while (!to_list_.empty() && batch.elapsed() < batch_ms) {
    ListAnswer(to_list_.front());
    to_list_.pop_front();
  }
  KeepScrolled();
  if (!to_list_.empty()) {
    // The rest after the window has painted and answered.
    QTimer::singleShot(0, this, [this] { RunReported([this] { TakeAnswers(); }); });
    return;
  }
  if (end_) EndSearch();
}

void TForm1::ListAnswer(const HeardAnswer& answer) {
  const BroadcastInterface* heard_on = answer.heard_on ? &*answer.heard_on : nullptr;
  const StoredAnnouncement stored = StoreAnswer(*discovery_, *stations_, answer.datagram, heard_on);
  AddRow(stored, heard_on);
  QTreeWidgetItem* row = ui->list->topLevelItem(ui->list->topLevelItemCount() - 1);
  if (answer.far_station) {
    const FarStation& far_station = *answer.far_station;
    QString note = QStringLiteral("Heard by the agent of site %1")
                       .arg(QString::fromStdString(search_far_ ? search_far_->Name() : std::string()));
    if (!far_station.adapter.empty()) note += QStringLiteral(" on %1").arg(QString::fromStdString(far_station.adapter));
    if (!far_station.last_seen.empty()) note += QStringLiteral(", last seen %1").arg(QString::fromStdString(far_station.last_seen));
    SetRowNote(*row, note);
    row->setData(id_column, far_adapter_role, QString::fromStdString(far_station.adapter));
    SetLabelCell(*row, QString::fromStdString(far_station.label));
    if (!far_station.notes.empty()) ShowFindings(*row, far_station.notes, WarningMark());
  }
  if (chosen_mac_ && stations_->devices[stored.index].mac == *chosen_mac_) {
    chosen_mac_.reset();  // the first row of that MAC, as before
    // Chosen where it is: the list stays where the user had scrolled it.
    ui->list->setAutoScroll(false);
    ui->list->setCurrentItem(row);
    ui->list->setAutoScroll(true);
  }
}

// Back to the row that was at the top before the search, as far as the rows
// listed so far go.
void TForm1::KeepScrolled() {
  if (top_row_ <= 0) return;
  const int rows = ui->list->topLevelItemCount();
  if (rows > 0) ui->list->scrollToItem(ui->list->topLevelItem(std::min(top_row_, rows - 1)), QAbstractItemView::PositionAtTop);
}

void TForm1::EndSearch() {
  const SearchEnd end = std::move(*end_);
  const bool from_far_site = search_far_ != nullptr;
  if (!end.failure && discovery_) discovery_->Finish();
  if (!std::exchange(replace_rows_, false) && from_far_site) rows_retained_ = fresh_follows_;
  discovery_.reset();
  end_.reset();
  feed_.reset();
  chosen_mac_.reset();
  KeepScrolled();
  top_row_ = 0;
  if (from_far_site) {
    emit stationsListed(*stations_);
    QString trouble = end.failure ? QString::fromUtf8(end.failure->what()) : QString();
    if (end.failure && ui->list->topLevelItemCount() > 0)
      trouble += rows_retained_ ? QStringLiteral("\nThe stations listed are those the agent last published.")
                                : QStringLiteral("\nThe stations listed are those of the search before.");
    ShowTrouble(trouble);
  } else {
    ShowListed(end.outcome);
  }
  // This PC's memory is of its own segment: a far site's agent keeps its own.
  if (!end.failure && !from_far_site) RememberSearch(end.outcome);
  if (from_far_site && std::exchange(fresh_follows_, false) && !end.failure) {
    StartSiteSearch();
  } else if (std::exchange(refresh_queued_, false)) {
    StartSearch();
  } else {
    ShowSearching(false);
    // The next automatic discovery comes a full interval after this one ended.
    if (ui->autorefresh->isChecked() && !Timer1->isActive()) Timer1->start();
  }
  // Shown once the endpoint has closed, so that a search begun meanwhile
  // binds; one box at a time, however often automatic refresh fails.
  if (end.failure && !from_far_site && !error_box_open_) {
    error_box_open_ = true;
    ShowError(FailureText(*end.failure));
    error_box_open_ = false;
  }
  emit searchEnded();
}

// The button stays as it is to the eye and to the keyboard (a click while
// a search runs queues the next one), held down while a search runs; a
// screen reader hears the same from its description.
void TForm1::ShowSearching(bool searching) {
  ui->Button1->setDown(searching);
  const QString said = searching ? QStringLiteral("Searching for stations...") : QString();
  if (ui->Button1->accessibleDescription() != said) ui->Button1->setAccessibleDescription(said);
  if (searching)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void TForm1::AddRow(const StoredAnnouncement& stored, const BroadcastInterface* heard_on) {
  const AnnouncementTexts& texts = stored.texts;
  auto* row = new QTreeWidgetItem(ui->list);
  row->setText(number_column, QString::number(stored.index));
  row->setText(id_column, QString::fromStdU16String(texts.id));
  row->setText(ip_column, QString::fromStdU16String(texts.ip));
  row->setText(gateway_column, QString::fromStdU16String(texts.gateway));
  row->setText(netmask_column, QString::fromStdU16String(texts.netmask));
  row->setText(dns_column, QString::fromStdU16String(texts.dns));
  row->setText(mac_column, QString::fromStdU16String(texts.mac));
  SetLabelCell(*row, {});
  SetRowNote(*row, RowToolTip(heard_on));
}

// What follows the rows once a discovery has ended.
void TForm1::ShowListed(const CollectOutcome& outcome) {
  const ListedStations& stations = *stations_;
  emit stationsListed(stations);
  if (outcome.end == CollectEnd::failed) return;
  // Each row is one answer handed over, so the rounds it answered are its own.
  const std::vector<Announcement> listed = stations.Announcements();
  const auto findings =
      StationFindings(listed, listed.size(), outcome.rounds_answered, outcome.rounds_sent, ReadHostAdapters());
  // The mark is made only for a row that shows it.
  for (int r = 0; r < ui->list->topLevelItemCount() && r < static_cast<int>(findings.size()); ++r)
    if (!findings[static_cast<std::size_t>(r)].empty())
      ShowFindings(*ui->list->topLevelItem(r), findings[static_cast<std::size_t>(r)], WarningMark());
  ShowSearchTrouble(outcome);
}

// Said without a box: automatic refresh would raise one every five seconds.
void TForm1::ShowSearchTrouble(const CollectOutcome& outcome) { ShowTrouble(SearchTroubleText(outcome)); }

// In the list's tooltip and, for a screen reader, its description.
void TForm1::ShowTrouble(const QString& text) {
  ui->list->viewport()->setToolTip(text);
  ui->list->header()->setToolTip(text);
  if (ui->list->accessibleDescription() != text) ui->list->setAccessibleDescription(text);
}

void TForm1::Button2Click() { close(); }

void TForm1::autorefreshClick() {
  if (ui->autorefresh->isChecked())
    Timer1->start();
  else
    Timer1->stop();
}

void TForm1::Timer1Timer() {
  // Stopped while discovering, so that ticks never pile up: the search's end
  // starts it again, a full interval after it.
  Timer1->stop();
  Refresh();
}

void TForm1::listDblClick() {
  if (const std::optional<Station> station = SelectedStation()) emit ipConfigurationRequested(*station);
}

void TForm1::IP1Click() { listDblClick(); }

void TForm1::Sendcommand1Click() {
  if (const std::optional<Station> station = SelectedStation()) emit sendCommandRequested(*station);
}

void TForm1::Ping1Click() {
  const int device = SelectedDevice();
  if (device == 0) return;
  if (!Reachable(QString::fromStdU16String(stations_->devices[device].ip.Read()))) return;
  StartPing(QString::fromStdU16String(stations_->devices[device].ip.Read()));
}

bool TForm1::Reachable(const QString& ip) {
  if (!stations_->far_site) return true;
  const auto address = ParseDottedDecimal(ip.toStdU16String());
  if (!address || HasRouteTo(*address)) return true;
  ShowMessageBox({.icon = QMessageBox::Information,
                  .caption = Application::Title(),
                  .text = QStringLiteral("This PC has no route to %1: the station is on the network of site %2, "
                                         "reached only through its agent.")
                              .arg(ip, QString::fromStdString(stations_->far_site->Name())),
                  .buttons = QMessageBox::Ok,
                  .application_modal = false});
  return false;
}

void TForm1::HTTP1Click() {
  const int device = SelectedDevice();
  if (device == 0) return;
  if (!Reachable(QString::fromStdU16String(stations_->devices[device].ip.Read()))) return;
  OpenAddress(QStringLiteral("http://") + QString::fromStdU16String(stations_->devices[device].ip.Read()));
}

void TForm1::Label1Click() { OpenAddress(QString::fromUtf8(maker_address)); }

void TForm1::SaveList1Click() {
  const QString path = AskFileName(this, {.purpose = FileNameRequest::Purpose::save,
                                          .caption = QStringLiteral("Save list"),
                                          .filter = QStringLiteral("CSV files (*.csv);;All files (*)")});
  if (path.isEmpty()) return;
  std::vector<std::string> heard_on;
  for (int k = DeviceTable::first_index; k < DeviceTable::first_index + stations_->device_count; ++k) {
    const Station station = stations_->At(k);
    const QTreeWidgetItem* row = ui->list->topLevelItem(k - DeviceTable::first_index);
    if (stations_->far_site && row != nullptr)
      heard_on.push_back(row->data(id_column, far_adapter_role).toString().toStdString());
    else
      heard_on.push_back(station.heard_on ? DescribeInterface(*station.heard_on) : std::string());
  }
  // A far site's labels are its agent's, as listed.
  std::vector<std::string> labels;
  if (stations_->far_site) {
    for (int r = 0; r < ui->list->topLevelItemCount() && r < stations_->device_count; ++r)
      labels.push_back(ui->list->topLevelItem(r)->text(label_column).toStdString());
  } else {
    labels = StoredLabels(stations_->Announcements());
  }
  const std::string text = StationsCsv(stations_->Announcements(), heard_on, labels);
  const QString why = SaveTextFile(path, text);
  if (why.isEmpty()) return;
  ShowMessageBox({.icon = QMessageBox::Critical,
                  .caption = QStringLiteral("Save list"),
                  .text = QStringLiteral("The list could not be saved to %1: %2")
                              .arg(QDir::toNativeSeparators(path), why),
                  .buttons = QMessageBox::Ok,
                  .application_modal = false});
}

void TForm1::ApplyPlan1Click() {
  const QString path = AskFileName(this, {.purpose = FileNameRequest::Purpose::open,
                                          .caption = QStringLiteral("Apply plan"),
                                          .filter = QStringLiteral("CSV files (*.csv *.txt);;All files (*)")});
  if (!path.isEmpty()) emit applyPlanRequested(path);
}

void TForm1::ShowPopupMenu1(const QPoint& position) { PopupMenu1->popup(ui->list->viewport()->mapToGlobal(position)); }

// From the keyboard the menu opens at the chosen row, or at the list's top
// when none is chosen.
void TForm1::ShowPopupMenu1AtRow() {
  const QTreeWidgetItem* row = ui->list->currentItem();
  const QRect place = row != nullptr && row->isSelected() ? ui->list->visualItemRect(row) : QRect();
  ShowPopupMenu1(place.isValid() ? QPoint(place.left() + number_width, place.bottom()) : QPoint(0, 0));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == where && event->type() == QEvent::FocusIn) RunReported([this] { ReadSiteList(); });
  if (watched == ui->list && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool menu_key =
        key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    if (menu_key) {
      RunReported([this] { ShowPopupMenu1AtRow(); });
      return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      RunReported([this] { listDblClick(); });
      return true;
    }
  } else if (watched == ui->list && event->type() == QEvent::ContextMenu &&
             static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    RunReported([this] { ShowPopupMenu1AtRow(); });
    return true;
  } else if (watched == ui->Label1 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // A link reached by Tab shows that it is: the selection's colours, as
    // long as it has the focus.
    const bool focused = event->type() == QEvent::FocusIn;
    ui->Label1->setAutoFillBackground(focused);
    ui->Label1->setBackgroundRole(focused ? QPalette::Highlight : QPalette::Window);
    ui->Label1->setForegroundRole(focused ? QPalette::HighlightedText : QPalette::Link);
  } else if (watched == ui->Label1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      RunReported([this] { Label1Click(); });
      return true;
    }
  }
  if (watched == ui->list->viewport()) {
    if (event->type() == QEvent::Resize) {
      FitColumns();
    } else if (event->type() == QEvent::MouseButtonPress &&
               ui->list->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == nullptr) {
      // Below the rows there is no station: as in the system's own lists, a
      // press there chooses none, so that neither the menu opened there nor
      // a double-click acts on a row chosen before.
      ui->list->selectionModel()->clear();
    } else if (event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // Below the rows it opens nothing, whatever row the list holds as
      // current or chosen.
      if (ui->list->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) != nullptr)
        RunReported([this] { listDblClick(); });
      // Handled here: the list's own handling, coming after a dialog that
      // refreshed the list, would select the row under the pointer again.
      return true;
    }
  } else if (watched == ui->Label1 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && ui->Label1->rect().contains(mouse->position().toPoint())) {
      RunReported([this] { Label1Click(); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  // The port is freed at once; the program ends without waiting for answers.
  runner_->Stop();
  emit closed();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    CentreOnScreen(*this, screen());
  }
  QWidget::showEvent(event);
}

// Made once, as the warning mark is.
const QIcon& TForm1::ChangeMark() {
  if (change_mark_.isNull())
    change_mark_ = QIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(QSize(mark_size, mark_size)));
  return change_mark_;
}

void TForm1::RememberSearch(const CollectOutcome& outcome) {
  // Copied here, remembered on the runner: the window goes on meanwhile.
  runner_->Run([this, memory = memory_, search = SearchOf(*stations_, outcome), number = search_number_](
                   const std::stop_token&) {
    RememberedSearch remembered = memory->RecordSearch(search, WindowSearchScope());
    QMetaObject::invokeMethod(
        this, [this, number, remembered = std::move(remembered)] { RunReported([&] { ShowRemembered(number, remembered); }); },
        Qt::QueuedConnection);
  });
}

void TForm1::ShowRemembered(std::uint64_t search, const RememberedSearch& remembered) {
  if (search != search_number_ || Searching()) return;  // the rows are another search's by now
  const auto now = std::chrono::system_clock::now();
  for (int r = 0; r < ui->list->topLevelItemCount() && r < stations_->device_count; ++r) {
    QTreeWidgetItem& row = *ui->list->topLevelItem(r);
    const MacBytes mac = stations_->At(r + DeviceTable::first_index).record.mac;
    if (const auto label = remembered.labels.find(mac); label != remembered.labels.end())
      SetLabelCell(row, QString::fromStdString(label->second));
    const QStringList notes = ChangeNotes(remembered.events, mac, now);
    if (notes.isEmpty()) continue;
    // A finding's warning stays the mark; what changed comes first in the note.
    if (row.icon(number_column).isNull()) row.setIcon(number_column, ChangeMark());
    QString note = notes.join(QLatin1Char('\n'));
    if (!row.toolTip(number_column).isEmpty()) note += u'\n' + row.toolTip(number_column);
    SetRowNote(row, note);
  }
  emit searchRemembered();
}

void TForm1::ShowLabel(const MacBytes& mac, const QString& label) {
  for (int r = 0; r < ui->list->topLevelItemCount() && r < stations_->device_count; ++r)
    if (stations_->At(r + DeviceTable::first_index).record.mac == mac)
      SetLabelCell(*ui->list->topLevelItem(r), label);
  emit labelKept();
}

void TForm1::StationLabel1Click() {
  const std::optional<Station> station = SelectedStation();
  if (!station) return;
  const QTreeWidgetItem* row = ui->list->currentItem();
  emit labelRequested(station->record.mac, row ? row->text(label_column) : QString());
}

void TForm1::History1Click() { emit historyRequested(); }

void TForm1::RememberConfiguration(const MacBytes& mac, const IPv4Settings& settings, bool acknowledged) {
  // On the runner, before the search that follows the request.
  runner_->Run([memory = memory_, mac, settings, acknowledged](const std::stop_token&) {
    memory->RecordConfiguration(mac, settings, acknowledged);
  });
}

}  // namespace nimbrel::app
