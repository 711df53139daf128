// The window in the field: a default route through a VPN's tunnel or none at
// all, a lossy link, an adapter whose sends fail, and two adapters on one
// LAN. The tests change this binary's network and run in this order.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "app_test_support.h"
#include "private_network.h"
#include "simulator.h"
#include "startup.h"

using namespace nimbrel::app;
using namespace nimbrel::app::test;
using nimbrel::test::Simulator;

namespace {

std::size_t Count(const Simulator& simulator, std::size_t length) {
  const auto log = simulator.Log();
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(),
                    [&](const nimbrel::test::LoggedDatagram& datagram) { return datagram.bytes.size() == length; }));
}

// The list row whose ID column reads `id`; -1 when none does.
int RowOf(const QTreeWidget& list, const QString& id) {
  for (int r = 0; r < list.topLevelItemCount(); ++r)
    if (list.topLevelItem(r)->text(1) == id) return r;
  return -1;
}

// The IP configuration dialog on list row `row`, given `ip` and "Config" clicked.
void Readdress(TForm1& form, TForm2& dialog, int row, const QString& ip) {
  SelectRow(form, row);
  dialog.cur_device = form.SelectedStation();
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  Controls(dialog).lip->setText(ip);
  QTest::mouseClick(Controls(dialog).Button1, Qt::LeftButton);
  QVERIFY(Settle());
}

}  // namespace

class FieldTests : public FormTest {
  Q_OBJECT

 private slots:
  void tunnelAsDefaultRouteOrNoDefaultRoute_data() {
    QTest::addColumn<QList<QStringList>>("set_up");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("ip");
    // As WireGuard or OpenVPN sets it up: all traffic through the tunnel.
    QTest::newRow("default route through tun0") << QList<QStringList>{{"tuntap", "add", "dev", "tun0", "mode", "tun"},
                                                                      {"address", "add", "10.8.0.2/24", "dev", "tun0"},
                                                                      {"link", "set", "tun0", "up"},
                                                                      {"route", "replace", "default", "dev", "tun0"}}
                                                << 0 << "10.0.0.201";
    // A laptop with a static address cabled to the stations.
    QTest::newRow("no default route") << QList<QStringList>{{"route", "delete", "default"}} << 1 << "10.0.0.202";
  }

  void tunnelAsDefaultRouteOrNoDefaultRoute() {
    QFETCH(QList<QStringList>, set_up);
    QFETCH(int, row);
    QFETCH(QString, ip);
    Simulator simulator;
    for (const QStringList& words : set_up) nimbrel::test::RunIpHere(Words(words));
    int listed = 0;
    {
      TForm1 form;
      QVERIFY(Settle());
      listed = Controls(form).list->topLevelItemCount();
      TForm2& dialog = *CreateDialogs(form).ip_configuration;
      Readdress(form, dialog, row, ip);
    }
    if (set_up.size() > 1) nimbrel::test::RunIpHere({"link", "delete", "tun0"});
    nimbrel::test::SetDefaultRoute(true);
    QCOMPARE(listed, 3);
    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: Successful. [NoIcon, Ok, no owner]"});
    QVERIFY(QString::fromStdString(simulator.State()).contains(QStringLiteral("\"ip\":\"%1\"").arg(ip)));
  }

  // With seed 4, nimbrel-sim --loss 0.2 loses S002's request or answer in two
  // of the three rounds, and S005's in none.
  void weakLinkInTheRowsTooltip() {
    Simulator simulator({"--stations", "20", "--loss", "0.2", "--seed", "4"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 20);
    const int weak = RowOf(*Controls(form).list, QStringLiteral("S002"));
    const int strong = RowOf(*Controls(form).list, QStringLiteral("S005"));
    QVERIFY(weak >= 0 && strong >= 0);
    const QTreeWidgetItem* row = Controls(form).list->topLevelItem(weak);
    QVERIFY2(row->toolTip(0).endsWith(QStringLiteral("\nWeak link: answered 1 of 3 searches.")),
             qPrintable(row->toolTip(0)));
    QVERIFY(!row->icon(0).isNull());
    QVERIFY2(!Controls(form).list->topLevelItem(strong)->toolTip(0).contains(QStringLiteral("Weak link")),
             qPrintable(Controls(form).list->topLevelItem(strong)->toolTip(0)));
  }

  // With seed 19 of a link that loses half, the first configuration request
  // misses the station and the second reaches it: "Successful.".
  void theIpDialogSendsAgainWhenNoReplyComes() {
    Simulator simulator({"--stations", "1", "--loss", "0.5", "--seed", "19"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 1);
    TForm2& dialog = *CreateDialogs(form).ip_configuration;
    Readdress(form, dialog, 0, QStringLiteral("10.0.0.201"));
    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: Successful. [NoIcon, Ok, no owner]"});
    QCOMPARE(Count(simulator, 26), std::size_t{2});
  }

  // iptables drops what the PC sends through its second adapter.
  void aSendThatFailsThroughOneAdapterIsTold() {
    nimbrel::test::AddSecondLan();
    Simulator simulator;
    const std::string rule = "OUTPUT -o nb-pc2 -p udp --dport 1444 -j DROP";
    QCOMPARE(std::system(("iptables -A " + rule).c_str()), 0);
    TForm1 form;
    QVERIFY(Settle());
    const QString told = Controls(form).list->viewport()->toolTip();
    QCOMPARE(std::system(("iptables -D " + rule).c_str()), 0);
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
    QVERIFY2(told.startsWith(
                 QStringLiteral("The request could not be sent through nb-pc2 (192.168.2.10/24): Socket Error # ")),
             qPrintable(told));
    QCOMPARE(Controls(form).list->header()->toolTip(), told);
    QVERIFY(Boxes().empty());
    Controls(form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->viewport()->toolTip(), QString());
  }

  void aCommandReachesItsStationOnceOnALanTwoAdaptersShare() {
    nimbrel::test::AddBridgedAdapter();  // nb-pc3 on the first LAN, beside nb-pc
    Simulator simulator;
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
    TForm3& dialog = *CreateDialogs(form).send_command;
    QVERIFY(WhileShown(
        dialog,
        [&] {
          SelectRow(form, 0);
          Controls(form).Sendcommand1->trigger();
        },
        [&] {
          QTest::keyClicks(Controls(dialog).command, QStringLiteral("TOGL"));
          QTest::mouseClick(Controls(dialog).Button1, Qt::LeftButton);
          QVERIFY(Settle());
        }));
    const std::string recorded = R"("commands":["544f474c"])";
    simulator.WaitForState(recorded);
    QTest::qWait(100);
    QCOMPARE(Count(simulator, 22), std::size_t{1});
    QVERIFY(simulator.State().find(recorded) != std::string::npos);
  }
};

NIMBREL_APP_TEST_MAIN(FieldTests)
#include "field_tests.moc"
