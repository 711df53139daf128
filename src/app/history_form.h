// "History...": every station the memory of the site ever heard, with its
// label, when it was last seen, whether it is here or gone since when, and
// the events of its life beneath it; sortable, and saved as CSV.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

#include "site_memory.h"

class QTreeWidget;
class QPushButton;

namespace nimbrel::app {

enum HistoryColumn { history_mac, history_label, history_last_seen, history_state, history_event };

class HistoryForm : public QDialog {
  Q_OBJECT

 public:
  HistoryForm(QWidget* owner, std::shared_ptr<SiteMemory> memory);

  QTreeWidget& List() { return *list_; }
  // The list as CSV: one record for each event, its station's columns
  // before it; a station without events on one record of its own.
  std::string Csv() const;

 public slots:
  // Reads the memory again.
  void Reload();
  // Asks for a file and writes Csv() to it.
  void SaveClick();

 private:
  std::shared_ptr<SiteMemory> memory_;
  QTreeWidget* list_;
  QPushButton* save_;
};

}  // namespace nimbrel::app
