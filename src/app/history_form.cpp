/*
 * Shows every station the site memory holds as a top-level row, with that station's events as
 * child rows beneath it. The constructor builds the list and buttons and then calls Reload. Reload
 * copies the stations and the history out of the memory, groups the events by MAC and rebuilds all
 * rows with sorting paused. Csv reads the rows back from the list in their current display order,
 * not from the memory, so a saved file matches what is on screen. SaveClick asks for a path,
 * writes Csv there and reports a failed write in a box without an owner window.
 */
#include "history_form.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <map>
#include <vector>

#include "core/text/address_text.h"
#include "core/text/csv.h"
#include "application.h"
#include "file_names.h"
#include "message_box.h"
#include "store/event_text.h"

namespace nimbrel::app {

namespace {

// Local time that sorts as text: "2026-12-13 14:03:07".
QString SortableTime(store::Clock::time_point at) {
  // QDateTime takes milliseconds since the epoch; duration_cast truncates, so any finer part of
  // the time is dropped.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // The C locale and the zero-padded fixed-width format keep the text independent of the user's
  // locale, and make text order equal time order. The sorted Last seen column relies on this.
  return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The order of the checks decides the text. A station with no last_seen reads "Never heard" even
// when gone_since is set, and gone_since wins over "Here".
QString StateText(const store::StoredStation& station) {
  if (!station.last_seen) return QStringLiteral("Never heard");
  if (station.gone_since) return QStringLiteral("Gone since %1").arg(SortableTime(*station.gone_since));
  return QStringLiteral("Here");
}

}  // namespace

HistoryForm::HistoryForm(QWidget* owner, std::shared_ptr<SiteMemory> memory)
    : QDialog(owner), memory_(std::move(memory)), list_(new QTreeWidget(this)), save_(new QPushButton(this)) {
  setObjectName(QStringLiteral("HistoryForm"));
  setWindowTitle(QStringLiteral("History"));
  setAccessibleName(QStringLiteral("History"));
  resize(760, 420);
  list_->setObjectName(QStringLiteral("HistoryList"));
  list_->setAccessibleName(QStringLiteral("Stations ever heard"));
  list_->setHeaderLabels({QStringLiteral("MAC"), QStringLiteral("Label"), QStringLiteral("Last seen"),
                          QStringLiteral("Here or gone"), QStringLiteral("Event")});
  list_->setSortingEnabled(true);
  // Because the times sort as text, descending order puts the newest first. Stations never heard
  // have an empty cell and fall to the end.
  list_->sortByColumn(history_last_seen, Qt::DescendingOrder);
  list_->setColumnWidth(history_mac, 130);
  list_->setColumnWidth(history_label, 150);
  list_->setColumnWidth(history_last_seen, 130);
  list_->setColumnWidth(history_state, 160);
  list_->setUniformRowHeights(true);
  save_->setObjectName(QStringLiteral("HistorySave"));
  save_->setText(QStringLiteral("&Save as CSV..."));
  save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("HistoryClose"));
  connect(save_, &QPushButton::clicked, this, [this] { RunReported([this] { SaveClick(); }); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  // Filled before the dialog is first shown.
  Reload();
}

void HistoryForm::Reload() {
  std::vector<store::StoredStation> stations;
  std::vector<store::StationEvent> events;
  // Both lists are copied out inside a single Use call; everything after that works on the copies.
  memory_->Use([&](store::Store& store) {
    stations = store.Stations();
    events = store.History();
  });
  // Pointers into `events`, which is neither resized nor destroyed before Reload returns. Each
  // station's events keep the order History returned them in.
  std::map<MacBytes, std::vector<const store::StationEvent*>> by_station;
  for (const store::StationEvent& event : events) by_station[event.mac].push_back(&event);
  // Without this pause each new row would be re-placed as its texts are set. Turning sorting back
  // on after the loop sorts once by the current column.
  list_->setSortingEnabled(false);
  list_->clear();
  for (const store::StoredStation& station : stations) {
    auto* row = new QTreeWidgetItem(list_);
    row->setText(history_mac, QString::fromStdString(MacText(station.mac)));
    row->setText(history_label, QString::fromStdString(station.label));
    if (station.last_seen) row->setText(history_last_seen, SortableTime(*station.last_seen));
    row->setText(history_state, StateText(station));
    // operator[] adds an empty vector for a station without events. The Event column then stays
    // empty and no child rows are made.
    const auto& own = by_station[station.mac];
    // The top-level Event cell shows the first of the station's events in History's order.
    row->setText(history_event, own.empty() ? QString() : QString::fromStdString(store::DescribeEvent(*own.front())));
    for (const store::StationEvent* event : own) {
      auto* line = new QTreeWidgetItem(row);
      // Read with its station's MAC by a screen reader, which a cell without a name would lose.
      line->setData(history_mac, Qt::AccessibleTextRole, row->text(history_mac));
      // A child's time goes in the Last seen column, so children sort by time under their station,
      // by the same column as the stations.
      line->setText(history_last_seen, SortableTime(event->at));
      line->setText(history_event, QString::fromStdString(store::DescribeEvent(*event)));
    }
  }
  list_->setSortingEnabled(true);
  // Selects the top row in the sorted order; an empty list selects nothing.
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

// Example: a station with two events gives two records, each repeating its MAC, label, last seen
// and state, followed by that event's time and text. A station with none gives one record whose
// last two fields are empty. The top-level Event cell is never written.
std::string HistoryForm::Csv() const {
  std::string text = CsvRecord({"MAC", "Label", "Last seen", "Here or gone", "Time", "Event"});
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* row = list_->topLevelItem(r);
    const std::vector<std::string> station{row->text(history_mac).toStdString(), row->text(history_label).toStdString(),
                                           row->text(history_last_seen).toStdString(),
                                           row->text(history_state).toStdString()};
    const auto record = [&](const QString& at, const QString& event) {
      std::vector<std::string> fields = station;
      fields.push_back(at.toStdString());
      fields.push_back(event.toStdString());
      text += CsvRecord(fields);
    };
    if (row->childCount() == 0) record({}, {});
    for (int e = 0; e < row->childCount(); ++e)
      record(row->child(e)->text(history_last_seen), row->child(e)->text(history_event));
  }
  return text;
}

void HistoryForm::SaveClick() {
  const QString path = AskFileName(this, {.purpose = FileNameRequest::Purpose::save,
                                          .caption = QStringLiteral("Save history"),
                                          .filter = QStringLiteral("CSV files (*.csv);;All files (*)")});
  // An empty path means the user cancelled; nothing is written.
  if (path.isEmpty()) return;
  const std::string text = Csv();
  // An empty result means the write succeeded; otherwise it holds the reason shown to the user.
  const QString why = SaveTextFile(path, text);
  if (why.isEmpty()) return;
  ShowMessageBox({.icon = QMessageBox::Critical,
                  .caption = QStringLiteral("Save history"),
                  .text = QStringLiteral("The history could not be saved to %1: %2")
                              .arg(QDir::toNativeSeparators(path), why),
                  .buttons = QMessageBox::Ok,
                  .application_modal = false});
}

}  // namespace nimbrel::app
