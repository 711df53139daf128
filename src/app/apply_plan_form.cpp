// The "Apply plan" window (apply_plan_form.h): reading, showing and applying
// a plan.
#include "apply_plan_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "application.h"
#include "core/text/address_text.h"
#include "core/net/errors.h"
#include "core/net/exchange.h"
#include "core/net/host_adapters.h"
#include "core/protocol/settings.h"
#include "core/stations/station_search.h"
#include "form_font.h"
#include "message_box.h"
#include "window_placement.h"

namespace nimbrel::app {

namespace {

// The order of the columns as ShowRows fills them and SetWhatHappens addresses them; column_count
// ends the list, so it equals the number of columns.
enum Column { line_column, mac_column, announces_column, asks_column, happens_column, column_count };

// The core's strings are UTF-8, and fromStdString reads them as UTF-8.
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// What a row asks for: each setting it gives, the station's own for the rest;
// in the order "Announces" lists them.
QString AsksFor(const PlanRow& row) {
  // One phrase per setting the row gives, in the order of settings_fields; a row giving two
  // settings, for example, yields two phrases, each the field's in_sentence text followed by its
  // address, joined by ", ".
  QStringList given;
  for (const SettingsFieldFacts& facts : settings_fields)
    if (row.given[facts.field])
      given << Text(std::string(facts.in_sentence) + " " + IPv4Text(*row.given[facts.field]));
  // A row that gives no setting at all gets the fixed text rather than an empty cell.
  return given.isEmpty() ? QStringLiteral("nothing: its own settings") : given.join(QStringLiteral(", "));
}

// The search of the stations a plan names, as nimbrel apply makes it: in
// rounds, until answers stop or the deadline passes.
// The stations of a far site, as its agent's fresh search found them.
StationSearch SearchThroughAgent(const FarSite& site, const std::stop_token& stop) {
  // Each station is pushed onto the four parallel vectors together, so index k of each describes
  // the same station; every one is marked as heard via 0 and as having answered one round.
  StationSearch found;
  // The agent's reply output is read as a JSON array of stations, each with the adapter it was
  // heard on.
  const remote::Response response = AskSite(site, SiteSearchRequest(), stop);
  for (const FarStation& station : FarStationsFromJsonArray(response.out)) {
    found.stations.push_back(station.announced);
    found.heard_on.push_back(station.adapter);
    found.heard_via.push_back(0);
    found.rounds_answered.push_back(1);
  }
  return found;
}

// One configuration request carried out by the agent: an acknowledgement's
// bytes when the station acknowledged.
std::vector<std::uint8_t> ConfigureThroughAgent(const FarSite& site, const MacBytes& mac, const IPv4Settings& target,
                                                const std::stop_token& stop) {
  // The request carries the MAC and all four target settings as text.
  remote::Request request;
  request.kind = remote::RequestKind::configure;
  request.mac = MacText(mac);
  request.ip = IPv4Text(target.ip);
  request.gateway = IPv4Text(target.gateway);
  request.netmask = IPv4Text(target.netmask);
  request.dns = IPv4Text(target.dns);
  const remote::Response response = AskSite(site, std::move(request), stop);
  // A nonzero exit status from the agent yields no bytes; otherwise the bytes of
  // configuration_reply_tag are returned, for the caller to read as the station's acknowledgement.
  if (response.exit_status != 0) return {};
  return {configuration_reply_tag.begin(), configuration_reply_tag.end()};
}

// Built anew for each search, so the deadline counts from the moment of the call and not from when
// the window opened; callers add their own stop token.
ExchangeSettings SearchSettings() {
  ExchangeSettings settings;
  settings.rounds = search_rounds;
  settings.deadline = std::chrono::steady_clock::now() + default_search_deadline;
  return settings;
}

void ShowFailure(const QString& text) {
  ShowMessageBox({.icon = QMessageBox::Critical,
                  .caption = QString::fromUtf8(apply_plan_caption),
                  .text = text,
                  .buttons = QMessageBox::Ok,
                  .application_modal = false});
}

}  // namespace

// Builds the controls and the layout only; nothing is read or searched until Open.
TApplyPlanForm::TApplyPlanForm(QWidget* owner, ExchangeRunner& runner) : QDialog(owner), runner_(runner) {
  setObjectName(QStringLiteral("ApplyPlan"));
  setWindowTitle(QString::fromUtf8(apply_plan_caption));
  // The customised flags give the window a title and a close box only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Modal to the main window alone, as the other dialogs are: the boxes
  // without an owner must never be blocked by it.
  setWindowModality(Qt::WindowModal);
  resize(720, 320);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);

  plan_list_ = new QTreeWidget(this);
  plan_list_->setObjectName(QStringLiteral("plan_list"));
  plan_list_->setAccessibleName(QStringLiteral("Plan"));
  plan_list_->setColumnCount(column_count);
  plan_list_->setHeaderLabels({QStringLiteral("Line"), QStringLiteral("MAC Addr"), QStringLiteral("Announces"),
                               QStringLiteral("Plan asks for"), QStringLiteral("What happens")});
  plan_list_->setRootIsDecorated(false);
  plan_list_->setUniformRowHeights(true);
  plan_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  plan_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  plan_list_->setAllColumnsShowFocus(true);
  plan_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  plan_list_->header()->setStretchLastSection(true);
  plan_list_->setColumnWidth(line_column, 40);
  plan_list_->setColumnWidth(mac_column, 120);
  plan_list_->setColumnWidth(announces_column, 190);
  plan_list_->setColumnWidth(asks_column, 150);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setAccessibleName(QStringLiteral("Progress"));
  progress_->setFormat(QStringLiteral("%v of %m"));
  // An empty range makes Qt show its busy animation until ShowRows sets the real range.
  progress_->setRange(0, 0);
  progress_->setValue(0);
  progress_->setTextVisible(true);

  apply_button_ = new QPushButton(QStringLiteral("Apply"), this);
  apply_button_->setObjectName(QStringLiteral("apply_button"));
  // Not auto-default, so a button does not become the default when it takes focus and Enter does
  // not start or stop sending.
  apply_button_->setAutoDefault(false);
  stop_button_ = new QPushButton(QStringLiteral("Stop"), this);
  stop_button_->setObjectName(QStringLiteral("stop_button"));
  stop_button_->setAutoDefault(false);
  // Stop is enabled only from ApplyClick until ShowRows or ShowResults turns it off again.
  stop_button_->setEnabled(false);
  close_button_ = new QPushButton(QStringLiteral("Close"), this);
  close_button_->setObjectName(QStringLiteral("close_button"));
  close_button_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(progress_, 1);
  buttons->addWidget(apply_button_);
  buttons->addWidget(stop_button_);
  buttons->addWidget(close_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(plan_list_, 1);
  layout->addLayout(buttons);

  // Through Reported, a failure in either handler ends at the error report inside its own slot;
  // Close goes to reject, which stops a running application instead of closing.
  connect(apply_button_, &QPushButton::clicked, this, Reported(this, &TApplyPlanForm::ApplyClick));
  connect(stop_button_, &QPushButton::clicked, this, Reported(this, &TApplyPlanForm::StopClick));
  connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
  ApplyFormFont(*this);  // last: every control made above takes it
}

TApplyPlanForm::~TApplyPlanForm() = default;

// The nested loop keeps the windows answering; it quits only once the runner's last copy of the
// job is destroyed, whether after running or when dropped.
bool TApplyPlanForm::RunAndWait(const std::function<void(const std::stop_token&)>& exchange) {
  QEventLoop loop;
  // Tells the loop when the exchange has run, or was dropped because the
  // program is closing: either way the last copy of it goes.
  struct Done {
    QPointer<QEventLoop> loop;
    std::shared_ptr<std::atomic<bool>> ran = std::make_shared<std::atomic<bool>>(false);
    // The destructor runs wherever the last copy of the job dies, possibly on the runner's thread,
    // so the quit is posted to qApp and carried out on its thread.
    ~Done() {
      QMetaObject::invokeMethod(
          qApp,
          [to = loop] {
            // The QPointer is null once the loop is gone, and then nothing is quit.
            if (to) to->quit();
          },
          Qt::QueuedConnection);
    }
  };
  auto done = std::make_shared<Done>();
  done->loop = &loop;
  // The flag is held apart from Done so its value can still be read after the job and Done are
  // gone.
  const std::shared_ptr<std::atomic<bool>> ran = done->ran;
  // The job holds the only other reference to Done; when the runner destroys the job, whether it
  // ran or not, Done's destructor ends the loop.
  runner_.Run([done = std::move(done), exchange](const std::stop_token& stop) {
    exchange(stop);
    *done->ran = !stop.stop_requested();
  });
  loop.exec();
  // True only when the exchange ran and no stop had been requested by its end; a dropped job
  // leaves it false.
  return *ran;
}

bool TApplyPlanForm::Open(const QString& path) {
  // Refused without a box while a search or an application is in hand, since the state below
  // belongs to it.
  if (Busy()) return false;
  // Only the file name, without its folder, names the plan in the texts shown.
  plan_name_ = QFileInfo(path).fileName().toStdString();
  // Everything from the previous plan is cleared first, so a failed open leaves no old rows, steps
  // or reports behind.
  rows_.clear();
  found_ = {};
  faults_.clear();
  steps_.clear();
  reports_.clear();
  applied_ = false;
  stop_requested_ = false;

  QFile file(path);
  // An open that fails leaves an empty array; file.error() then reports the failed open as well as
  // any failed read.
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  if (file.error() != QFileDevice::NoError) {
    ShowFailure(QStringLiteral("Cannot read the plan %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return false;
  }

  auto parsed = ParsePlan(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // A plan that parses with faults skips the search: only its faults are listed.
  if (auto* faults = std::get_if<PlanFaults>(&parsed)) {
    faults_ = std::move(*faults);
  } else {
    rows_ = std::move(std::get<std::vector<PlanRow>>(parsed));
    // A plan without rows needs no search; ShowRows then says there is nothing to do.
    if (!rows_.empty()) {
      std::optional<std::runtime_error> failure;
      StationSearch found;
      // Busy() reports true during the nested loop, so a second Open reached from that loop is
      // refused.
      opening_ = true;
      // found and failure are captured by reference because RunAndWait does not return until the
      // job has run or been dropped; far_ is copied so the search uses the site as it stood at
      // this moment.
      const bool ran = RunAndWait([&, far_site = far_](const std::stop_token& stop) {
        try {
          if (far_site) {
            found = SearchThroughAgent(*far_site, stop);
            return;
          }
          ExchangeSettings settings = SearchSettings();
          settings.stop = stop;
          found = SearchStations(settings);
        } catch (const std::exception& error) {
          // Only the message crosses back; it is shown here, on the window's thread, after the
          // loop ends.
          failure.emplace(error.what());
        }
      });
      opening_ = false;
      // The program is closing or the search was stopped: nothing is shown and no box is raised.
      if (!ran) return false;
      if (failure) {
        ShowFailure(FailureText(*failure));
        return false;
      }
      found_ = std::move(found);
      // A far site's addresses are checked against its agent's adapters.
      auto planned = PlanSteps(rows_, found_.stations, far_ ? AgentAdapters(far_->agent) : ReadHostAdapters());
      if (auto* faults = std::get_if<PlanFaults>(&planned))
        faults_ = std::move(*faults);
      else
        steps_ = std::move(std::get<std::vector<PlanStep>>(planned));
    }
  }
  // Reports exist only for a plan without faults; ShowRows then reads steps_ and reports_ by row
  // index, one entry per row in row order.
  if (faults_.empty()) reports_ = ReportsBeforeSending(steps_, true);
  ShowRows();
  return true;
}

void TApplyPlanForm::ShowModalFor(const QString& path) {
  if (!Open(path)) return;
  // Centred on the owner's screen when there is an owner, else on the window's own screen.
  CentreOnScreen(*this, parentWidget() != nullptr ? parentWidget()->screen() : screen());
  exec();
}

void TApplyPlanForm::ShowRows() {
  plan_list_->clear();
  // Each call adds one top-level item, so the items follow the order of the calls: rows for faults
  // that belong to no plan row come first, then one item per plan row.
  const auto add_row = [this](const QStringList& cells) {
    auto* item = new QTreeWidgetItem(plan_list_, cells);
    // A screen reader reads the whole row wherever it stands.
    const QString said = QStringList(cells.begin() + 1, cells.end()).join(QStringLiteral("; "));
    for (int column = 0; column < column_count; ++column) {
      // Each cell's full text is also its tooltip, for columns too narrow to show it.
      item->setToolTip(column, cells.value(column));
      item->setData(column, Qt::AccessibleDescriptionRole, said);
    }
  };
  // Faults of the plan as a whole, or of a plan that could not be read into rows.
  for (const PlanFault& fault : faults_)
    if (std::none_of(rows_.begin(), rows_.end(), [&](const PlanRow& row) { return row.line == fault.line; }))
      add_row({fault.line != 0 ? QString::number(fault.line) : QString(), QString(), QString(), QString(),
               Text(PlanFaultText(plan_name_, fault))});
  // The row's index i is also its index in steps_ and reports_ when those are filled.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const PlanRow& row = rows_[i];
    const Announcement* station = FindStation(found_, row.mac);
    QString happens;
    // Every fault on this row's line joins the cell, separated by "; ".
    for (const PlanFault& fault : faults_)
      if (fault.line == row.line)
        happens += (happens.isEmpty() ? QString() : QStringLiteral("; ")) + Text(PlanFaultText(plan_name_, fault));
    // A plan without faults: the planned step and its report before sending give the text.
    if (happens.isEmpty() && !steps_.empty()) {
      happens = Text(ResultText(steps_[i], reports_[i]));
    } else if (happens.isEmpty()) {
      // A sound row of a plan with faults elsewhere: what it would do.
      PlanStep step{.row = &row, .station = std::nullopt, .target = {}, .kind = StepKind::not_found};
      if (station) {
        step.station = *station;
        step.target = TargetSettings(row.given, *station);
        step.kind = step.target == SettingsOf(*station) ? StepKind::already_set : StepKind::change;
      }
      // A report is made for this single step in the same way Open makes them for a whole plan.
      happens = Text(ResultText(step, ReportsBeforeSending({step}, true).front()));
    }
    add_row({QString::number(row.line), Text(MacText(row.mac)),
             station ? Text(DescribeSettings(SettingsOf(*station))) : QStringLiteral("not found"), AsksFor(row),
             happens});
  }
  // The number of requests the steps will send; with faults, steps_ is empty.
  const std::size_t requests = RequestsOf(steps_);
  // With nothing to send the bar says so, rather than show Qt's endless
  // busy animation of an empty range.
  progress_->setRange(0, std::max(1, static_cast<int>(requests)));
  // The fixed text goes with the range of 0 to 1 set for no requests; with 3 requests, for
  // example, the range is 0 to 3 and the bar reads "0 of 3".
  progress_->setFormat(requests == 0 ? QStringLiteral("0 of 0") : QStringLiteral("%v of %m"));
  progress_->setValue(0);
  stop_button_->setEnabled(false);
  // Apply stays enabled even for a plan with faults, so that a click can explain why nothing is
  // sent.
  apply_button_->setEnabled(true);
  if (!faults_.empty()) {
    status_->setText(QStringLiteral("The plan %1 has %2 fault(s); nothing will be sent until they are mended.")
                         .arg(Text(plan_name_))
                         .arg(faults_.size()));
  } else if (rows_.empty()) {
    status_->setText(QStringLiteral("The plan %1 has no rows; nothing to do.").arg(Text(plan_name_)));
  } else {
    // For example "2 of 5 stations will be re-addressed."; the singular noun is used only when the
    // plan has a single row.
    status_->setText(QStringLiteral("%1 of %2 %3 will be re-addressed.")
                         .arg(requests)
                         .arg(rows_.size())
                         .arg(rows_.size() == 1 ? QStringLiteral("station") : QStringLiteral("stations")));
  }
}

void TApplyPlanForm::SetWhatHappens(std::size_t step, const QString& text) {
  // The item index equals the step index because only a plan without faults reaches sending, and
  // then no fault rows come before the plan rows; an index out of range finds no item and is
  // ignored.
  if (QTreeWidgetItem* item = plan_list_->topLevelItem(static_cast<int>(step))) item->setText(happens_column, text);
}

void TApplyPlanForm::ApplyClick() {
  // A second click while sending does nothing.
  if (applying_) return;
  if (!faults_.empty()) {
    const QString why = QStringLiteral(
                            "Nothing was sent: the plan %1 has %2 fault(s), shown in its rows. "
                            "Mend them and open the plan again.")
                            .arg(Text(plan_name_))
                            .arg(faults_.size());
    status_->setText(why);
    ShowMessageBox({.icon = QMessageBox::Warning,
                    .caption = QString::fromUtf8(apply_plan_caption),
                    .text = why,
                    .buttons = QMessageBox::Ok,
                    .application_modal = false});
    return;
  }
  // A plan is applied once per Open; applying it again needs a fresh Open, with a fresh search.
  if (applied_) {
    status_->setText(QStringLiteral("The plan was applied; open it again to apply it again."));
    return;
  }
  applying_ = true;
  stop_requested_ = false;
  apply_button_->setEnabled(false);
  stop_button_->setEnabled(true);
  stop_button_->setFocus();
  status_->setText(QStringLiteral("Sending..."));
  // Fresh reports for sending replace those shown since Open; the job fills its own copy and hands
  // it back to Applied.
  reports_ = ReportsBeforeSending(steps_, false);
  for (std::size_t i = 0; i < steps_.size(); ++i)
    if (steps_[i].kind == StepKind::change) SetWhatHappens(i, QStringLiteral("waiting"));

  // Cleared before the job starts, so a Stop from an earlier run cannot end this one at its first
  // station.
  stop_between_stations_->store(false);
  // The requests and the verifying search go out on the runner, one station
  // after the other; the window shows each step as it comes and takes
  // "Stop" at once, which the runner reads before the next station.
  runner_.Run([this, steps = steps_, reports = reports_, found = found_, far_site = far_,
               stop_asked = stop_between_stations_](const std::stop_token& ending) mutable {
    // Every change to the window is posted to the form's thread; the job itself reads only its own
    // copies of the steps, reports, stations and site, and the shared stop flag.
    const auto post = [this](auto step) { QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection); };
    QString failure;
    bool sent = false;
    try {
      SendAndVerify(
          steps, reports,
          {.configure =
               [&](const PlanStep& step) {
                 // The step's index is its offset within the job's copy of steps; the third
                 // element, for example, gives 2, the row SetWhatHappens then marks.
                 const auto at = static_cast<std::size_t>(&step - steps.data());
                 post([this, at] { SetWhatHappens(at, QStringLiteral("sending")); });
                 // Set before the request goes out, so even a request that fails or gets no answer
                 // leads to stationsChanged.
                 sent = true;
                 if (far_site) return ConfigureThroughAgent(*far_site, step.row->mac, step.target, ending);
                 // Through the adapter the station was heard on, as nimbrel apply sends.
                 ExchangeSettings exchange;
                 exchange.stop = ending;
                 // Sent through the adapter on which the first search heard this MAC; only the
                 // bytes of the reply are returned.
                 return SendConfiguration(step.row->mac, step.target, HeardVia(found, step.row->mac), exchange).bytes;
               },
           .search =
               [&] {
                 post([this] { status_->setText(QStringLiteral("Searching to verify...")); });
                 // The verifying search takes the same route as Open's search, with the runner's
                 // token to end it.
                 if (far_site) return SearchThroughAgent(*far_site, ending).stations;
                 ExchangeSettings settings = SearchSettings();
                 settings.stop = ending;
                 return SearchStations(settings).stations;
               },
           .before_request =
               [&](std::size_t done, std::size_t requests) {
                 post([this, done, requests] {
                   progress_->setRange(0, static_cast<int>(requests));
                   progress_->setValue(static_cast<int>(done));
                 });
                 // Returning false ends the sending before the next request, either because Stop
                 // was clicked or because the runner is ending.
                 return !stop_asked->load() && !ending.stop_requested();
               }});
    } catch (const std::exception& error) {
      // A failure keeps the reports made so far; they are still posted, and the failure is shown
      // after them.
      failure = FailureText(error);
    }
    if (ending.stop_requested()) return;  // the program is closing
    // A posted job is not a connected slot, so Applied runs inside RunReported to keep any failure
    // from unwinding through Qt.
    post([this, reports = std::move(reports), failure, sent]() mutable {
      RunReported([&] { Applied(std::move(reports), failure, sent); });
    });
  });
}

void TApplyPlanForm::Applied(std::vector<RowReport> reports, const QString& failure, bool sent) {
  // The job's reports replace those shown.
  reports_ = std::move(reports);
  applying_ = false;
  // applied_ stays true until the next Open, so Apply is refused meanwhile.
  applied_ = true;
  ShowResults();
  if (!failure.isEmpty()) ShowFailure(failure);
  // Emitted only when at least one configure began.
  if (sent) emit stationsChanged();
}

void TApplyPlanForm::ShowResults() {
  std::size_t done = 0;
  std::size_t good = 0;
  // changed and already_set count as good; done counts only change steps whose request went out,
  // that is, neither stopped nor not_sent.
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    SetWhatHappens(i, Text(ResultText(steps_[i], reports_[i])));
    const ApplyResult result = reports_[i].result;
    if (result == ApplyResult::changed || result == ApplyResult::already_set) ++good;
    if (steps_[i].kind == StepKind::change && result != ApplyResult::stopped && result != ApplyResult::not_sent) ++done;
  }
  progress_->setValue(static_cast<int>(done));
  stop_button_->setEnabled(false);
  apply_button_->setEnabled(false);
  close_button_->setFocus();
  // For example, 5 steps with 3 changed, 1 already set and 1 stopped give good 4 and failed 1, so
  // the status reads "1 of 5 rows did not end changed or already set."
  const std::size_t failed = steps_.size() - good;
  QString summary =
      failed == 0 ? QStringLiteral("Every row ended changed or already set.")
                  : QStringLiteral("%1 of %2 rows did not end changed or already set.").arg(failed).arg(steps_.size());
  // stop_requested_ is set only by StopClick and cleared by ApplyClick and Open, so the prefix
  // follows a Stop in this run only.
  if (stop_requested_) summary = QStringLiteral("Stopped. ") + summary;
  status_->setText(summary);
}

void TApplyPlanForm::StopClick() {
  if (!applying_) return;
  // The job reads the shared flag before its next request; the station in hand is finished first.
  stop_requested_ = true;
  stop_between_stations_->store(true);
  stop_button_->setEnabled(false);
  status_->setText(QStringLiteral("Stopping after the station in hand..."));
}

void TApplyPlanForm::reject() {
  if (applying_) {
    // The window stays open until Applied reports what was done.
    StopClick();
    return;
  }
  QDialog::reject();
}

void TApplyPlanForm::closeEvent(QCloseEvent* event) {
  if (applying_) {
    // The close is ignored while sending; the window can be closed once the results are shown.
    event->ignore();
    StopClick();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace nimbrel::app
