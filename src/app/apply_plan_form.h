// The "Apply plan" window: a CSV plan of many stations, read and checked as
// nimbrel apply reads it, one row per plan row with what will happen, and
// then applied station by station with a progress bar and a "Stop" button.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/plans/plan.h"
#include "core/plans/plan_apply.h"
#include "core/stations/station_search.h"
#include "exchange_runner.h"
#include "far_site.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace nimbrel::app {

inline constexpr const char* apply_plan_caption = "Apply plan";

class TApplyPlanForm : public QDialog {
  Q_OBJECT

 public:
  // Created hidden, owned by `owner` and modal to it alone; its exchanges go
  // out on `runner`.
  TApplyPlanForm(QWidget* owner, ExchangeRunner& runner);
  ~TApplyPlanForm() override;

  // Reads the plan at `path`, searches for its stations and lists what will
  // happen. The search runs on the runner while the windows go on
  // answering. False, after a box saying why, when the plan cannot be read
  // or the search fails: there is nothing to show.
  bool Open(const QString& path);

  // Whether a plan is being opened or applied.
  bool Busy() const { return opening_ || applying_; }

  // Open, then shows the window modally until it is closed.
  void ShowModalFor(const QString& path);

  // The site whose stations the plan is for, reached through its agent
  // station by station; none: this PC's segment. Read by Open.
  void SetFarSite(std::shared_ptr<const FarSite> site) { far_ = std::move(site); }

 signals:
  // Requests went out: the stations are to be listed again.
  void stationsChanged();

 public slots:
  void ApplyClick();
  void StopClick();

 protected:
  // Escape and the close box stop an application in hand rather than close.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowRows();
  void ShowResults();
  void SetWhatHappens(std::size_t step, const QString& text);
  // Runs `exchange` on the runner and waits for it in an event loop of its
  // own; false when the program closed meanwhile.
  bool RunAndWait(const std::function<void(const std::stop_token&)>& exchange);
  void Applied(std::vector<RowReport> reports, const QString& failure, bool sent);

  QTreeWidget* plan_list_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* apply_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* close_button_ = nullptr;

  std::string plan_name_;
  std::vector<PlanRow> rows_;
  StationSearch found_;  // the first search's stations and where each was heard
  PlanFaults faults_;
  std::vector<PlanStep> steps_;  // when the plan has no fault
  std::vector<RowReport> reports_;
  bool opening_ = false;
  bool applying_ = false;
  bool applied_ = false;
  bool stop_requested_ = false;
  // Read by the runner between stations.
  std::shared_ptr<std::atomic<bool>> stop_between_stations_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<const FarSite> far_;
  ExchangeRunner& runner_;
};

}  // namespace nimbrel::app
