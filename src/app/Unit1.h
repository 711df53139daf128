// The main window: the device list, its commands, auto refresh, and
// discovery, which rebuilds the list and the stations it owns together.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/stations/device_discovery.h"
#include "listed_stations.h"

class QAction;
class QCloseEvent;
class QMenu;
class QTimer;

namespace Ui {
class TForm1;
}

namespace nimbrel::app {

class FirstSearch;

inline constexpr const char* form1_caption = "Nimbrel Configuration Tool x64 ver 1.0.1 -  18.04.2016";
inline constexpr const char* maker_address = "http://nimbrel.example";
inline constexpr int timer1_interval_ms = 5000;

// A device row's tooltip: "Heard on eth1 (192.168.2.10/24)", empty when
// the system did not say.
QString RowToolTip(const BroadcastInterface* heard_on);

// What the list says when a search lost answers; empty when none were lost.
QString AnswersLostText(std::uint64_t lost);
// What the list says when a search reached its deadline.
QString DeadlineReachedText();
// What the list's tooltip says of the last search beyond its rows: that it
// reached its deadline, each send that failed through one adapter, an
// unreadable adapter list, and answers lost; empty when all went well.
QString SearchTroubleText(const CollectOutcome& outcome);

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Whether creating the window runs its first discovery, or leaves it to
  // ListFirstSearch with a search that began before the window.
  enum class FirstDiscovery { now, later };

  // Creating the window runs one discovery, before it is ever shown, unless
  // told that it comes later.
  explicit TForm1(QWidget* parent = nullptr, FirstDiscovery first = FirstDiscovery::now);
  ~TForm1() override;

  // The selected-device rule: the 1-based index into `devices` of the
  // selected row, or 0 when no row is selected or the row lies beyond
  // `device_count`.
  int SelectedDevice() const;
  // The station of the selected row, by the same rule.
  std::optional<Station> SelectedStation() const;

  // What the latest discovery listed; discovery is the only writer.
  const ListedStations& Listed() const { return *stations_; }

  // The receive buffer discovery asks for; tests make it small to lose
  // answers.
  void SetReceiveBuffer(std::size_t bytes) { receive_buffer_ = bytes; }

  // The same as a click on "Refresh", with a search that began before the
  // window was built, so that the window was built while it waited.
  void ListFirstSearch(FirstSearch& search);

  // Discovery's error box: no owner window, caption "Error!".
  static void ShowError(const QString& message);

 signals:
  // The window was closed: the program ends.
  void closed();
  // A listed station is selected and the user asked for its IP
  // configuration or send command dialog. Start-up connects them to the
  // dialogs.
  void ipConfigurationRequested(const nimbrel::app::Station& station);
  void sendCommandRequested(const nimbrel::app::Station& station);
  // The user chose a plan to apply, at `path`. Start-up connects it to the
  // Apply plan window.
  void applyPlanRequested(const QString& path);
  // A discovery has ended: what it listed, for a dialog open meanwhile.
  void stationsListed(const nimbrel::app::ListedStations& listed);

 public slots:
  // Clicks "Refresh": discovery runs only as that click, from code too.
  void Refresh();

  void Button1Click();
  void Button2Click();
  void autorefreshClick();
  void Timer1Timer();
  void listDblClick();
  void IP1Click();
  void Sendcommand1Click();
  void Ping1Click();
  void HTTP1Click();
  void Label1Click();
  // Writes the list as CSV, as nimbrel discover --csv writes it, to a file
  // the user names.
  void SaveList1Click();
  // Asks for a plan and hands it on to the Apply plan window.
  void ApplyPlan1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void AddRow(const StoredAnnouncement& stored, const BroadcastInterface* heard_on);
  void ShowListed(const CollectOutcome& outcome);
  void SetUpList();
  void FitColumns();
  void ShowPopupMenu1(const QPoint& position);
  void ShowPopupMenu1AtRow();
  void ShowSearchTrouble(const CollectOutcome& outcome);
  const QIcon& WarningMark();

  std::unique_ptr<Ui::TForm1> ui;
  QMenu* PopupMenu1 = nullptr;
  QAction* SaveList1 = nullptr;
  QAction* ApplyPlan1 = nullptr;
  QTimer* Timer1 = nullptr;
  std::unique_ptr<ListedStations> stations_;  // large: on the heap
  std::size_t receive_buffer_;
  QIcon warning_mark_;
  bool centred_ = false;
};

// The first main window created, while it exists; the dialogs know nothing
// of it.
extern TForm1* Form1;

}  // namespace nimbrel::app
