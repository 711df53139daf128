// The main window: the device list, its commands, auto refresh, and
// discovery, which rebuilds the list and the stations it owns together while
// the answers arrive; the exchange runner that every exchange of the program
// goes through.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "core/stations/device_discovery.h"
#include "exchange_runner.h"
#include "far_site.h"
#include "first_search.h"
#include "listed_stations.h"
#include "site_memory.h"

class QAction;
class QCloseEvent;
class QComboBox;
class QPushButton;
class QLabel;
class QMenu;
class QTimer;

namespace Ui {
class TForm1;
}

namespace nimbrel::app {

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
  // Creating the window begins one discovery on a runner of its own, as a
  // click on "Refresh" does.
  explicit TForm1(QWidget* parent = nullptr);
  // The window of a first search that began before it: it keeps that
  // search's runner, and ListFirstSearch lists what it found.
  TForm1(QWidget* parent, FirstSearch& first);
  // The window that knows the broker's sites; it begins by listing the
  // stations of `broker.site` through its agent, or of this PC's segment
  // when no site is named.
  TForm1(QWidget* parent, const remote::BrokerOptions& broker);
  // Stops the exchange in hand and waits for the runner's thread to end.
  ~TForm1() override;

  // The thread every exchange of the program runs on, one at a time.
  ExchangeRunner& Runner() { return *runner_; }
  // Whether a search is under way or its answers are still being listed.
  bool Searching() const { return feed_ != nullptr; }

  // The selected-device rule: the 1-based index into `devices` of the
  // selected row, or 0 when no row is selected or the row lies beyond
  // `device_count`.
  int SelectedDevice() const;
  // The station of the selected row, by the same rule.
  std::optional<Station> SelectedStation() const;

  // The memory of the site the window's searches are remembered in.
  const std::shared_ptr<SiteMemory>& Memory() const { return memory_; }

  // What the latest discovery listed; discovery is the only writer.
  const ListedStations& Listed() const { return *stations_; }

  // The receive buffer discovery asks for; tests make it small to lose
  // answers.
  void SetReceiveBuffer(std::size_t bytes) { receive_buffer_ = bytes; }

  // Lists the first search given to the constructor once it has ended, as
  // any discovery lists: the window was built while it waited.
  void ListFirstSearch();

  // Discovery's error box: no owner window, caption "Error!".
  static void ShowError(const QString& message);

  // Offers the broker's sites in "Search on", once read, and chooses
  // `broker.site` when named; the next search lists its stations.
  void UseBroker(const remote::BrokerOptions& broker);

  // The site chosen in "Search on"; none: this PC.
  const std::shared_ptr<const FarSite>& Far() const { return far_; }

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
  // A discovery has been listed to its end, its findings and failure told.
  void searchEnded();
  // The memory has said what it knows of the listed stations: their labels
  // and the marks of the new and changed are shown.
  void searchRemembered();
  // The user asked for the label of the station with this MAC, which now
  // reads `label`, and for the History window. Start-up connects them.
  void labelRequested(const nimbrel::MacBytes& mac, const QString& label);
  void historyRequested();
  // "Broker..." was clicked: start-up opens the broker settings, and calls
  // UseSavedBroker once they are saved.
  void brokerSettingsRequested();
  // A label was kept and shown in the rows of its station.
  void labelKept();
  // The broker's sites have been read and offered in "Search on", or why not
  // said.
  void sitesRead();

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
  // "Search on": item 0 is this PC, each further one a site of the broker.
  void whereChange(int item);
  void brokerClick();
  // The broker settings as now saved: its sites are offered at once, and
  // the site chosen is reached through it.
  void UseSavedBroker();
  // Writes the list as CSV, as nimbrel discover --csv writes it, to a file
  // the user names.
  void SaveList1Click();
  // Asks for a plan and hands it on to the Apply plan window.
  void ApplyPlan1Click();
  // "Label...": the chosen station's label.
  void StationLabel1Click();
  // "History...": every station ever heard.
  void History1Click();
  // Shows a label kept for the station with this MAC in its rows.
  void ShowLabel(const nimbrel::MacBytes& mac, const QString& label);
  // Remembers a configuration request sent to a station, with its outcome.
  void RememberConfiguration(const nimbrel::MacBytes& mac, const nimbrel::IPv4Settings& settings, bool acknowledged);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TForm1(QWidget* parent, FirstSearch* first);
  void FormCreate();
  void StartSearch();
  // The site's stations through its agent: the retained ones first after
  // the site was chosen, then a fresh search, whose answer replaces them.
  void StartSiteSearch();
  void MakeWhereRow();
  // Reads the broker's sites on the runner, then offers them.
  void ReadSiteList();
  void ShowSites(const std::vector<remote::SiteSummary>& sites, const QString& trouble);
  // What the broker holds of a site's agent, as the latest site search read it.
  void HeardAgent(const remote::SiteSummary& agent, bool known);
  void ShowSiteState();
  void ShowTrouble(const QString& text);
  // Whether the PC has a route to a far station's address: say so when not.
  bool Reachable(const QString& ip);
  // Lists what arrived, for at most a batch's time, and asks to be called
  // again for the rest; ends the search once all is listed.
  void TakeAnswers();
  void ListAnswer(const HeardAnswer& answer);
  void EndSearch();
  void KeepScrolled();
  void ShowSearching(bool searching);
  void AddRow(const StoredAnnouncement& stored, const BroadcastInterface* heard_on);
  void ShowListed(const CollectOutcome& outcome);
  void SetUpList();
  void FitColumns();
  void ShowPopupMenu1(const QPoint& position);
  void ShowPopupMenu1AtRow();
  void ShowSearchTrouble(const CollectOutcome& outcome);
  const QIcon& WarningMark();
  const QIcon& ChangeMark();
  // Remembers the search just listed on the runner, then shows what the
  // memory said of it.
  void RememberSearch(const CollectOutcome& outcome);
  void ShowRemembered(std::uint64_t search, const RememberedSearch& remembered);

  std::unique_ptr<Ui::TForm1> ui;
  QLabel* where_label = nullptr;
  QComboBox* where = nullptr;
  QLabel* site_state = nullptr;
  QPushButton* broker_button = nullptr;
  std::optional<remote::BrokerOptions> broker_;
  std::vector<remote::SiteSummary> sites_;     // item k + 1 of "Search on"
  std::shared_ptr<const FarSite> far_;         // the site chosen; none: this PC
  std::shared_ptr<const FarSite> search_far_;  // the site of the search under way
  bool retained_first_ = false;                // the next site search lists the retained stations first
  bool fresh_follows_ = false;                 // a fresh search follows the retained stations under way
  bool replace_rows_ = false;                  // the rows stay until the fresh search's answer comes
  bool rows_retained_ = false;                 // the rows listed are the agent's retained stations
  bool reading_sites_ = false;                 // the broker's sites are being read
  QMenu* PopupMenu1 = nullptr;
  QAction* SaveList1 = nullptr;
  QAction* ApplyPlan1 = nullptr;
  QAction* StationLabel1 = nullptr;
  QAction* History1 = nullptr;
  std::shared_ptr<SiteMemory> memory_;
  std::uint64_t search_number_ = 0;  // grows with each search listed
  QIcon change_mark_;
  QTimer* Timer1 = nullptr;
  std::unique_ptr<ListedStations> stations_;  // large: on the heap
  std::size_t receive_buffer_;
  QIcon warning_mark_;
  bool centred_ = false;

  // The search under way: its answers not yet listed, how it ended, and
  // what the user had chosen before it, to be chosen again.
  std::shared_ptr<SearchFeed> feed_;
  std::optional<DeviceDiscovery> discovery_;
  std::deque<HeardAnswer> to_list_;
  std::optional<SearchEnd> end_;
  std::optional<MacBytes> chosen_mac_;
  int top_row_ = 0;
  // "Refresh" while a search runs: one more search follows it.
  bool refresh_queued_ = false;
  bool error_box_open_ = false;
  FirstSearch* first_search_ = nullptr;  // until ListFirstSearch
  std::unique_ptr<ExchangeRunner> runner_;  // last: its exchanges end before the rest goes
};

}  // namespace nimbrel::app
