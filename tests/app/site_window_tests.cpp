// The main window on a far site, through the broker: the site chosen in
// "Search on", its stations listed through its agent, the IP configuration
// and send command dialogs carried out there, and every failure said in the
// window. A network of three parts: this process is the desk, the router
// runs Debian's mosquitto, the site holds nimbrel-sim and nimbrel-agent; the
// desk has no route to the site.
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFile>
#include <QTreeWidget>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "apply_plan_form.h"
#include "app_test_support.h"
#include "file_names.h"
#include "nimbrel_process.h"
#include "broker_fixture.h"
#include "child_process.h"
#include "remote/site_client.h"
#include "startup.h"

namespace nimbrel::app::test {

using nimbrel::test::broker_address;
using nimbrel::test::broker_port;
using nimbrel::test::BrokerFixture;
using nimbrel::test::ChildOptions;
using nimbrel::test::ChildProcess;
using nimbrel::test::Simulator;
using nimbrel::test::test_site;

namespace {

// The first station's MAC. The first listed row must end with it, and it is the only row of the
// plan applied through the agent.
const QString s001_mac = QStringLiteral("02.4E.42.00.00.01");

// Shared by every test of the class. initTestCase makes the broker, the stations and the agent in
// that order, and cleanupTestCase drops them in the reverse order.
std::unique_ptr<BrokerFixture> broker;
std::unique_ptr<Simulator> stations;
std::unique_ptr<ChildProcess> agent;
// The network namespace that AddSiteBehindRouter returns. The simulator and the agent both run
// inside it, so the desk reaches the stations only through the agent.
std::string site_namespace;

// Options for the desk's own connection. The defaults connect as tech to test_site, and
// eachFailureIsSaidInTheList overrides the arguments row by row. The user follows the password
// file: "viewer.pass" gives viewer and any other name gives tech. So the "wrong.pass" row still
// logs in as tech, with a wrong password.
remote::BrokerOptions Broker(const std::string& site = test_site, const std::string& password_file = "tech.pass",
                             const std::string& cafile = "ca.pem", const std::string& host = broker_address,
                             int port = broker_port) {
  remote::BrokerOptions options;
  options.url = "mqtts://" + host + ":" + std::to_string(port);
  options.site = site;
  options.user = password_file == "viewer.pass" ? "viewer" : "tech";
  // Both files are resolved inside the broker fixture's directory, so the data rows can name them
  // bare.
  options.password_file = broker->Path(password_file);
  options.cafile = broker->Path(cafile);
  return options;
}

// The agent runs in the site's namespace, so it dials the router's site-side address, not the
// broker_address the desk uses. initTestCase makes the config file and state directory it names
// before this is called. Its error output is not captured.
void StartAgent() {
  agent = std::make_unique<ChildProcess>(
      std::vector<std::string>{
          NIMBREL_AGENT_PATH, "--broker",
          std::string("mqtts://") + nimbrel::test::router_site_address + ":" + std::to_string(broker_port), "--site",
          test_site, "--user", "agent-north", "--password-file", broker->Path("agent.pass"), "--cafile",
          broker->Path("ca.pem"), "--interval", "5", "--keepalive", "5", "--state-directory",
          broker->Path("agent-state"), "--config", broker->Path("empty.conf")},
      ChildOptions{.network_namespace = site_namespace, .capture_err = false});
}

// The site's agent as the broker holds it: online with `count` stations, or offline.
bool WaitForAgent(bool online, std::size_t count = 0) {
  // Each try opens a fresh connection and reads the sites. A RemoteError only leads to another
  // try, so a broker still starting or an agent not yet published is waited out for up to 30 s.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    try {
      remote::BrokerConnection connection(remote::SettingsOf(Broker(), "test"));
      connection.Connect(std::chrono::seconds(5));
      // Online needs the exact station count and a non-empty last_search, so a site whose first
      // search has not ended does not count. Offline needs only online to be false, and count is
      // then ignored.
      for (const remote::SiteSummary& site : remote::ReadSites(connection))
        if (site.site == test_site && site.status.online == online &&
            (!online || (site.status.station_count == count && !site.status.last_search.empty())))
          return true;
    } catch (const remote::RemoteError&) {
    }
    // About 150 tries fit in the 30 s; each try's connection is closed before the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Counts logged datagrams whose bytes begin with start, skipping shorter ones. Tests compare the
// count before and after an action, so traffic from earlier tests does not matter.
int CountStarting(const Simulator& simulator, const std::string& start) {
  int count = 0;
  for (const auto& datagram : simulator.Log())
    if (datagram.bytes.size() >= start.size() && std::equal(start.begin(), start.end(), datagram.bytes.begin()))
      ++count;
  return count;
}

QComboBox* Where(TForm1& form) { return form.findChild<QComboBox*>(QStringLiteral("where")); }

// The list's word on the last search, as the tooltip and a screen reader have it.
QString Trouble(TForm1& form) {
  // The viewport tooltip and the accessible description must agree. When they differ, the marker
  // string returned makes every contains or startsWith check fail with a readable message.
  QTreeWidget* list = Controls(form).list;
  if (list->viewport()->toolTip() != list->accessibleDescription()) return QStringLiteral("(tooltip differs)");
  // Empty when the last search had no trouble, which the first test compares against.
  return list->accessibleDescription();
}

// A window on the site whose listing has ended, the fresh search too.
bool Listed(TForm1& form) {
  // The spy is attached once the form exists. A sitesRead within 30 s, or one already recorded
  // when wait returns false, leads on to Settle, whose result then decides.
  QSignalSpy read(&form, &TForm1::sitesRead);
  return read.wait(30000) || read.count() > 0 ? Settle() : false;
}

}  // namespace

class SiteWindowTests : public FormTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    FormTest::initTestCase();
    // The namespace comes first, because the simulator and the agent are started in it.
    site_namespace = nimbrel::test::AddSiteBehindRouter();
    broker = std::make_unique<BrokerFixture>();
    { std::ofstream empty(broker->Path("empty.conf")); }
    // The empty configuration is made readable and writable by its owner only before the agent is
    // started on it.
    std::filesystem::permissions(broker->Path("empty.conf"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directory(broker->Path("agent-state"));
    broker->Start();
    // Started here with no arguments. It is expected to present three stations, as the wait below
    // demands.
    stations = std::make_unique<Simulator>(std::vector<std::string>{}, site_namespace);
    StartAgent();
    // Every test below starts from this state: the agent online with three stations and one search
    // already ended.
    QVERIFY2(WaitForAgent(true, 3), "the agent did not publish the site's 3 stations");
  }

  void cleanupTestCase() {
    // The agent goes first, so it stops before the stations and the broker it talks to are gone.
    agent.reset();
    stations.reset();
    broker.reset();
  }

  void theSiteIsChosenAndItsStationsListedThroughItsAgent() {
    // Taken before the form exists, so the form's own search shows as an increase.
    const int searches_before = CountStarting(*stations, "SRCH");
    TForm1 form(nullptr, Broker());
    QVERIFY(Listed(form));
    QComboBox* where = Where(form);
    // Exactly two entries: the desk itself and the one site the broker holds.
    QCOMPARE(where->count(), 2);
    QCOMPARE(where->itemText(0), QStringLiteral("This PC"));
    QCOMPARE(where->currentText(), QStringLiteral("north (online)"));
    QTreeWidget* list = Controls(form).list;
    QCOMPARE(list->topLevelItemCount(), 3);
    QVERIFY(RowText(*list, 0).endsWith(s001_mac));
    QVERIFY2(
        list->topLevelItem(0)->toolTip(0).startsWith(QStringLiteral("Heard by the agent of site north on nb-site")),
        qPrintable(list->topLevelItem(0)->toolTip(0)));
    QCOMPARE(Trouble(form), QString());
    QVERIFY(form.findChild<QLabel*>(QStringLiteral("site_state"))->text().startsWith(QStringLiteral("Agent online")));
    // The retained stations first, then a search of the agent's own.
    QVERIFY(CountStarting(*stations, "SRCH") > searches_before);

    // Automatic refresh asks the agent for a new search; the rows stay meanwhile.
    const int searches_then = CountStarting(*stations, "SRCH");
    // Called directly rather than waiting for the timer. The rows of the last listing remain while
    // the new search runs.
    form.Timer1Timer();
    QVERIFY(form.Searching());
    QCOMPARE(list->topLevelItemCount(), 3);
    QVERIFY(Settle());
    QVERIFY(CountStarting(*stations, "SRCH") > searches_then);
    QCOMPARE(list->topLevelItemCount(), 3);

    // The list saved is what nimbrel writes of the site through the broker.
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("stations.csv"));
    // Every file-name request returns the temporary path, so no dialog opens. The handler is
    // cleared right after, so later tests are not answered by it.
    SetFileNameHandler([&](const FileNameRequest&) { return target; });
    form.SaveList1Click();
    SetFileNameHandler({});
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const remote::BrokerOptions options = Broker();
    // The CLI, run with the same broker options, must write byte for byte what the window saved.
    const nimbrel::test::Outcome written =
        nimbrel::test::RunNimbrel({"discover", "--csv", "--broker", options.url, "--site", options.site, "--user",
                                   options.user, "--password-file", options.password_file, "--cafile", options.cafile});
    QCOMPARE(written.status, 0);
    QCOMPARE(saved.readAll().toStdString(), written.out);
    QVERIFY(Boxes().empty());
  }

  // Alt+O reaches "Search on", the arrows choose; each control is named.
  void theKeyboardChoosesWhereAndAScreenReaderNamesIt() {
    TForm1 form(nullptr, Broker());
    form.show();
    // The window must be active before Alt+O can move the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(Listed(form));
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
    QSignalSpy reread(&form, &TForm1::sitesRead);
    // Alt+O reaches the drop-down through its label, whose buddy it is; the end of the test checks
    // that link.
    QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
    QComboBox* where = Where(form);
    QVERIFY(where->hasFocus());
    QVERIFY(reread.wait(10000) || reread.count() > 0);  // the sites read again as it is reached
    QCOMPARE(where->currentText(), QStringLiteral("north (online)"));
    // Up moves to index 0, "This PC". The window is then no longer far, and the desk's own segment
    // has no stations to list.
    QTest::keyClick(where, Qt::Key_Up);
    QVERIFY(Settle());
    QCOMPARE(where->currentIndex(), 0);
    QVERIFY(!form.Far());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 0);  // nothing on the desk's own segment
    // Down goes back to the site, whose three stations are listed again.
    QTest::keyClick(where, Qt::Key_Down);
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);

    const std::vector<AccessibleControl> read = AccessibleWalk(form);
    // Every control that takes focus must carry an accessible name.
    QCOMPARE(UnnamedFocusable(read), QStringList());
    // A drop-down reads as its choice; its label names it.
    QCOMPARE(AccessibleOf(read, QStringLiteral("where"))->name, QStringLiteral("north (online)"));
    QVERIFY(!AccessibleOf(read, QStringLiteral("where"))->description.isEmpty());
    QCOMPARE(where->accessibleName(), QStringLiteral("Search on"));
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("where_label"))->buddy(), where);
  }

  void theIpConfigurationReaddressesAFarStationThroughItsAgent() {
    TForm1 form(nullptr, Broker());
    QVERIFY(Listed(form));
    TForm2* dialog = CreateDialogs(form).ip_configuration;
    // Row 1 is the second station. The dialog opens for whichever row is selected.
    SelectRow(form, 1);
    // WhileShown opens the dialog with the first lambda and runs the second lambda while the
    // dialog is shown.
    QVERIFY(WhileShown(
        *dialog, [&] { form.IP1Click(); },
        [&] {
          const Form2Controls controls = Controls(*dialog);
          // "Get configuration from current PC" gives the agent's adapter.
          QTest::mouseClick(controls.Button3, Qt::LeftButton);
          QCOMPARE(controls.ComboBox1->currentText(), QStringLiteral("nb-site"));
          QCOMPARE(controls.ad_ip->text(), QStringLiteral("192.168.50.2"));
          QCOMPARE(controls.ad_mask->text(), QStringLiteral("255.255.255.0"));
          // A new address in the agent's /24, with a mask and gateway that fit it.
          controls.lip->setText(QStringLiteral("192.168.50.78"));
          controls.mask->setText(QStringLiteral("255.255.255.0"));
          controls.gw->setText(QStringLiteral("192.168.50.1"));
          QTest::mouseClick(controls.Button1, Qt::LeftButton);
          // The box appears once the agent's answer has come back, within up to 30 s.
          QTRY_VERIFY_WITH_TIMEOUT(!Boxes().empty(), 30000);
        }));
    // There must be exactly one box, and it must be the success message.
    QCOMPARE(BoxLines(Boxes()), QStringList{QStringLiteral("Configure: Successful. [NoIcon, Ok, no owner]")});
    // Waits until the simulator holds the new address; only then must a fresh listing show it.
    stations->WaitForState("192.168.50.78", 10000);
    QVERIFY(Settle());
    QVERIFY(RowTexts(*Controls(form).list).join(u'\n').contains(QStringLiteral("192.168.50.78")));
  }

  void aCommandGoesThroughTheAgentOnce() {
    TForm1 form(nullptr, Broker());
    QVERIFY(Listed(form));
    TForm3* dialog = CreateDialogs(form).send_command;
    SelectRow(form, 0);
    // Counted before the dialog opens, so the final check sees only this command's datagrams.
    const int before = CountStarting(*stations, "WXYZ");
    QVERIFY(WhileShown(
        *dialog, [&] { form.Sendcommand1Click(); },
        [&] {
          Controls(*dialog).command->setText(QStringLiteral("WXYZ"));
          QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
          QTRY_VERIFY_WITH_TIMEOUT(!Boxes().empty(), 30000);
        }));
    QCOMPARE(BoxLines(Boxes()), QStringList{QStringLiteral("Configure: Successful. [NoIcon, Ok, no owner]")});
    QVERIFY(Settle());
    // Exactly one more: the command reached the stations once, not once per retry.
    QCOMPARE(CountStarting(*stations, "WXYZ"), before + 1);
  }

  // The plan's stations are the site's: found by the agent's search,
  // re-addressed through it one after the other, and verified.
  void aPlanIsAppliedThroughTheAgent() {
    TForm1 form(nullptr, Broker());
    QVERIFY(Listed(form));
    TApplyPlanForm* window = CreateDialogs(form).apply_plan;
    // The plan window takes the far site from the form's listing, so its search and its requests
    // go through the agent.
    window->SetFarSite(form.Listed().far_site);
    const QString path = QString::fromStdString(broker->Path("plan.csv"));
    {
      // The plan is written, and closed at the end of this scope, before Open reads it.
      std::ofstream plan(path.toStdString());
      plan << "mac,ip,netmask,gateway\n" << s001_mac.toStdString() << ",192.168.50.61,255.255.255.0,192.168.50.1\n";
    }
    QVERIFY(window->Open(path));
    auto* status = window->findChild<QLabel*>(QStringLiteral("status"));
    // The one row is counted as a station to re-address before anything is sent.
    QCOMPARE(status->text(), QStringLiteral("1 of 1 station will be re-addressed."));
    window->show();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("apply_button")), Qt::LeftButton);
    // Waits up to 60 s, since the search, the request and the verifying search all pass through
    // the agent.
    QTRY_VERIFY_WITH_TIMEOUT(!window->Busy(), 60000);
    QCOMPARE(status->text(), QStringLiteral("Every row ended changed or already set."));
    stations->WaitForState("192.168.50.61", 10000);
    window->close();
    QVERIFY(Settle());
    // Success is reported in the window's status label, not in a box.
    QVERIFY(Boxes().empty());
  }

  // Ping and HTTP open the address as for this PC's stations; where the PC
  // has no route to it, they say so instead.
  void pingSaysWhenThePcHasNoRouteToAFarStation() {
    TForm1 form(nullptr, Broker());
    QVERIFY(Listed(form));
    SelectRow(form, 0);
    // With the desk's default route removed, neither command can reach the station. The route is
    // restored right after the two calls, before any check can end the test.
    nimbrel::test::SetDefaultRoute(false);
    form.Ping1Click();
    form.HTTP1Click();
    nimbrel::test::SetDefaultRoute(true);
    // Column 2 holds the address that the message names.
    const QString ip = Controls(form).list->topLevelItem(0)->text(2);
    const QString said = QStringLiteral("Nimbrel Configuration Tool: This PC has no route to %1: the station is on the "
                                        "network of site north, reached only through its agent. [Information, Ok, no owner]")
                             .arg(ip);
    // One box per command, both with the same text.
    QCOMPARE(BoxLines(Boxes()), QStringList({said, said}));
  }

  void eachFailureIsSaidInTheList_data() {
    QTest::addColumn<QString>("password_file");
    QTest::addColumn<QString>("cafile");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("said");
    // Three where the broker let the connection in and the agent's retained stations could be
    // read; zero where the connection or the site failed.
    QTest::addColumn<int>("rows");  // the agent's retained stations, where they could be read
    // Broker() still logs in as tech for this row, so this is a wrong password for a known user.
    QTest::newRow("wrong password") << "wrong.pass"
                                    << "ca.pem" << broker_address << broker_port << test_site
                                    << "The broker refused: wrong user name or password, or not allowed." << 0;
    QTest::newRow("unknown authority") << "tech.pass"
                                       << "other-ca.pem" << broker_address << broker_port << test_site
                                       << "unknown certificate authority" << 0;
    QTest::newRow("wrong host name") << "tech.pass"
                                     << "ca.pem" << nimbrel::test::broker_other_name << broker_port << test_site
                                     << "(wrong host name)" << 0;
    // Nothing listens on port 9999, so the connection fails instead of being refused by the
    // broker.
    QTest::newRow("no broker") << "tech.pass"
                               << "ca.pem" << broker_address << 9999 << test_site << "The broker cannot be reached." << 0;
    // The broker is reached and the user accepted, but no agent has ever published for south.
    QTest::newRow("no agent") << "tech.pass"
                              << "ca.pem" << broker_address << broker_port << "south"
                              << "No agent of site south has ever connected" << 0;
    // viewer may connect and read what the agent retained (three rows) but may not send the search
    // request.
    QTest::newRow("not allowed") << "viewer.pass"
                                 << "ca.pem" << broker_address << broker_port << test_site
                                 << "The broker refused: wrong user name or password, or not allowed. The broker at "
                                    "10.0.0.2:8883 refused the request: user viewer is not allowed to send requests "
                                    "to site north."
                                 << 3;
  }
  void eachFailureIsSaidInTheList() {
    QFETCH(QString, password_file);
    QFETCH(QString, cafile);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, site);
    QFETCH(QString, said);
    QFETCH(int, rows);
    // Each data row changes only its own arguments; the others stay at the working defaults.
    TForm1 form(nullptr, Broker(site.toStdString(), password_file.toStdString(), cafile.toStdString(),
                                host.toStdString(), port));
    QVERIFY(Listed(form));
    QVERIFY2(Trouble(form).contains(said), qPrintable(Trouble(form)));
    // Every failure is prefixed with "Site <site>: ", for example "Site south: " for the "no
    // agent" row.
    QVERIFY(Trouble(form).startsWith(QStringLiteral("Site ") + site + QStringLiteral(": ")));
    QCOMPARE(Controls(form).list->topLevelItemCount(), rows);
    QVERIFY(Boxes().empty());  // said in the window, never in a box
  }

  // An agent that takes nothing: the retained stations stay listed.
  void aSearchNotAnsweredWithinItsExpiryIsSaid() {
    remote::BrokerOptions options = Broker();
    // A request left unanswered for 2 s expires, so the test does not wait out a longer default.
    options.expiry_seconds = 2;
    // A stopped agent stays connected to the broker but handles nothing.
    agent->Signal(SIGSTOP);
    TForm1 form(nullptr, options);
    const bool listed = Listed(form);
    // The agent is resumed before any check, so a failure here cannot leave it stopped for the
    // tests that follow.
    agent->Signal(SIGCONT);
    QVERIFY(listed);
    QVERIFY2(Trouble(form).contains(QStringLiteral("No answer from the site's agent. No answer came from the agent "
                                                   "of site north within the request's expiry of 2 s.")),
             qPrintable(Trouble(form)));
    QVERIFY(Trouble(form).endsWith(QStringLiteral("The stations listed are those the agent last published.")));
    // The three stations the agent last published stay listed despite the failed search.
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
  }

  // Last: the agent goes.
  void anOfflineAgentIsSaidWithSince() {
    // This test must run last, because the agent is not restarted afterwards.
    agent->Signal(SIGKILL);
    // Waits up to 5 s for the agent to exit, then until the broker reports the site offline.
    agent->Wait(std::chrono::seconds(5));
    QVERIFY(WaitForAgent(false));
    TForm1 form(nullptr, Broker());
    QVERIFY(Listed(form));
    // The drop-down entry now says offline since, instead of online.
    QVERIFY(Where(form)->currentText().startsWith(QStringLiteral("north (offline since ")));
    QVERIFY2(Trouble(form).contains(
                 QStringLiteral("The site's agent is offline. The agent of site north is offline since ")),
             qPrintable(Trouble(form)));
    // What it last published is still listed.
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
  }
};

}  // namespace nimbrel::app::test

NIMBREL_APP_TEST_MAIN(nimbrel::app::test::SiteWindowTests)

#include "site_window_tests.moc"
