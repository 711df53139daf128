// The IP configuration dialog against simulated stations: showing, the key
// filter, Config with its checks and results, and the PC's own adapters.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "app_test_support.h"
#include "application.h"
#include "core/protocol/device.h"
#include "core/net/exchange.h"
#include "core/net/udp_endpoint.h"
#include "private_network.h"
#include "simulator.h"
#include "startup.h"

using namespace nimbrel::app;
using namespace nimbrel::app::test;
using nimbrel::test::FromHex;
using nimbrel::test::Simulator;

namespace {

constexpr const char* station_a = nimbrel::test::abc1_station;
constexpr const char* station_b = "XYZ9,172.20.0.7,172.20.0.1,255.255.0.0,172.20.0.1,00.1A.2B.3C.4D.99";
constexpr const char* search_hex = "53524348";

QStringList HexLog(const Simulator& simulator) {
  QStringList hex;
  for (const auto& datagram : simulator.Log()) {
    QString line;
    for (const std::uint8_t byte : datagram.bytes) line += QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0'));
    hex << line;
  }
  return hex;
}

// Everything the stations received until a search sent now arrives, its
// three rounds: a datagram sent before it cannot be missing.
QStringList HexLogUpToNewSearch(const Simulator& simulator, TForm1& form) {
  const auto before = simulator.Log().size();
  Controls(form).Button1->click();
  Settle();
  simulator.WaitForLog(before + nimbrel::search_rounds);
  return HexLog(simulator);
}

QStringList Boxes4(const TForm2& dialog) {
  return {Controls(dialog).lip->text(), Controls(dialog).mask->text(), Controls(dialog).gw->text(),
          Controls(dialog).dns->text()};
}

QStringList Items(const QComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
  return items;
}

QWidget* NextTabStop(QWidget* from) {
  QWidget* next = from->nextInFocusChain();
  while (next != from && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

#ifndef Q_OS_WIN
// Runs `action` on this thread in a network namespace with nothing but
// loopback, then returns to the private network.
bool WithoutAdapters(const std::function<void()>& action) {
  const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (own < 0) return false;
  const bool entered = ::unshare(CLONE_NEWNET) == 0;
  if (entered) action();
  const bool back = ::setns(own, CLONE_NEWNET) == 0;
  ::close(own);
  nimbrel::test::RequirePrivateNetwork();
  return entered && back;
}
#endif

// The main window with its dialogs as start-up makes them, the IP
// configuration dialog shown on list row `row` as ShowModalFor shows it, but
// without waiting in it, so that the test goes on beside it.
struct Windows {
  TForm1 form;
  TForm2& dialog = *nimbrel::app::CreateDialogs(form).ip_configuration;
  const bool listed = Settle();

  bool Show(int row) {
    SelectRow(form, row);
    dialog.cur_device = form.SelectedStation();
    dialog.show();
    return QTest::qWaitForWindowActive(&dialog);
  }
};

// The dialog shown on the one station nimbrel-sim makes up when asked for one.
struct OneStation {
  Simulator simulator{std::vector<std::string>{"--stations", "1"}};
  Windows windows;
  TForm2& dialog = windows.dialog;
  const bool shown = windows.Show(0);
};

}  // namespace

class Form2Tests : public FormTest {
  Q_OBJECT

 private slots:
  void layout() {
    Simulator simulator({"--stations", "0"});
    Windows windows;
    TForm2& dialog = windows.dialog;
    QCOMPARE(windows.form.findChild<TForm2*>(), &dialog);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("IP configuration"));
    QCOMPARE(dialog.size(), QSize(353, 181));
    QCOMPARE(dialog.minimumSize(), QSize(353, 181));
    QCOMPARE(dialog.maximumSize(), QSize(353, 181));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!dialog.isSizeGripEnabled());
    QCOMPARE(dialog.font().pixelSize(), 11);
    QCOMPARE(dialog.font().families().value(0), QStringLiteral("Tahoma"));

    const struct {
      QWidget* control;
      QWidget* parent;
      QRect geometry;
      QString text;
    } controls[] = {
        {Controls(dialog).GroupBox1, &dialog, {8, 0, 193, 145}, "Configuration"},
        {Controls(dialog).Label1, Controls(dialog).GroupBox1, {3, 35, 52, 13}, "IP Address"},
        {Controls(dialog).Label2, Controls(dialog).GroupBox1, {3, 62, 67, 13}, "Network mask"},
        {Controls(dialog).Label3, Controls(dialog).GroupBox1, {3, 89, 43, 13}, "Gateway"},
        {Controls(dialog).Label7, Controls(dialog).GroupBox1, {3, 121, 20, 13}, "DNS"},
        {Controls(dialog).lip, Controls(dialog).GroupBox1, {74, 32, 111, 21}, {}},
        {Controls(dialog).mask, Controls(dialog).GroupBox1, {74, 59, 111, 21}, {}},
        {Controls(dialog).gw, Controls(dialog).GroupBox1, {74, 86, 111, 21}, {}},
        {Controls(dialog).dns, Controls(dialog).GroupBox1, {74, 113, 111, 21}, {}},
        {Controls(dialog).Button1, &dialog, {219, 41, 126, 25}, "Config"},
        {Controls(dialog).Button2, &dialog, {219, 84, 126, 25}, "Close"},
        {Controls(dialog).Button3, &dialog, {8, 151, 193, 25}, "Get configuration from current PC"},
        {Controls(dialog).GroupBox2, &dialog, {8, 190, 337, 149}, "Adapter settings"},
        {Controls(dialog).ComboBox1, Controls(dialog).GroupBox2, {3, 20, 331, 22}, {}},
        {Controls(dialog).Label6, Controls(dialog).GroupBox2, {3, 51, 52, 13}, "IP Address"},
        {Controls(dialog).Label5, Controls(dialog).GroupBox2, {3, 78, 67, 13}, "Network mask"},
        {Controls(dialog).Label4, Controls(dialog).GroupBox2, {3, 105, 43, 13}, "Gateway"},
        {Controls(dialog).ad_ip, Controls(dialog).GroupBox2, {74, 48, 111, 21}, {}},
        {Controls(dialog).ad_mask, Controls(dialog).GroupBox2, {74, 75, 111, 21}, {}},
        {Controls(dialog).ad_gw, Controls(dialog).GroupBox2, {74, 102, 111, 21}, {}},
        {Controls(dialog).copy_button, Controls(dialog).GroupBox2, {208, 75, 108, 25}, "Copy settings"},
        {Controls(dialog).ad_dns, &dialog, {82, 382, 111, 21}, {}},
    };
    for (const auto& [control, parent, geometry, text] : controls) {
      QCOMPARE(control->parentWidget(), parent);
      if (auto* label = qobject_cast<QLabel*>(control)) {
        // A label is as wide as its text, at least its place in the layout.
        QCOMPARE(label->pos(), geometry.topLeft());
        QVERIFY(label->width() >= geometry.width());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
        QVERIFY(label->height() >= geometry.height());
      } else {
        QCOMPARE(control->geometry(), geometry);
      }
      QCOMPARE(control->font().pixelSize(), 11);
      if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
      }
      if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
      if (auto* group = qobject_cast<QGroupBox*>(control)) QCOMPARE(group->title(), text);
      if (auto* box = qobject_cast<QLineEdit*>(control)) {
        QVERIFY(box->text().isEmpty());
        QCOMPARE(box->maxLength(), 32767);  // Qt's own bound, far beyond any address
      }
    }
    QVERIFY(!Controls(dialog).ComboBox1->isEditable());
    QCOMPARE(Controls(dialog).ComboBox1->count(), 0);

    // ad_dns, below the dialog at every height, is no Tab stop.
    const std::vector<QWidget*> tab_order{
        Controls(dialog).lip,     Controls(dialog).mask,    Controls(dialog).gw,      Controls(dialog).dns,
        Controls(dialog).Button1, Controls(dialog).Button2, Controls(dialog).Button3, Controls(dialog).ComboBox1,
        Controls(dialog).ad_gw,   Controls(dialog).ad_mask, Controls(dialog).ad_ip,   Controls(dialog).copy_button,
        Controls(dialog).lip};
    for (std::size_t i = 0; i + 1 < tab_order.size(); ++i) QCOMPARE(NextTabStop(tab_order[i]), tab_order[i + 1]);
  }

  void showingOnRow_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("first") << 0;
    QTest::newRow("third") << 2;
  }

  void showingOnRow() {
    QFETCH(int, row);
    Simulator simulator({"--station", station_a, "--station", station_b, "--stations", "1"});
    Windows windows;
    QVERIFY(windows.Show(row));
    const TForm2& dialog = windows.dialog;
    const QStringList cells = RowTexts(*Controls(windows.form).list)[row].split(u'|');

    QVERIFY(dialog.cur_device && dialog.cur_device->record == windows.form.Listed().devices[row + 1]);
    QCOMPARE(dialog.windowTitle(), " " + cells[1] + " " + cells[6]);
    QCOMPARE(Boxes4(dialog), (QStringList{cells[2], cells[4], cells[3], cells[5]}));
    // Centred, and no box given the focus by the showing.
    const QRect screen = dialog.screen()->availableGeometry();
    QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);
    QCOMPARE(dialog.size(), QSize(353, 181));
  }

  // As a user opens it: a double-click on a row, the main window blocked
  // while the dialog is up.
  void doubleClickOpensModalDialog() {
    Simulator simulator;
    Windows windows;
    TForm1& form = windows.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    struct {
      bool shown = false, main_window_blocked = false;
      QString caption;
    } seen;
    // Mouse events pass through the window system and may run the event
    // loop before the double-click arrives: wait for the dialog to appear.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &form, [&] {
      if (!windows.dialog.isVisible()) return;
      watcher.stop();
      seen = {true, QApplication::activeModalWidget() == &windows.dialog, windows.dialog.windowTitle()};
      Controls(windows.dialog).Button2->click();
    });
    watcher.start(5);
    const QPoint at = Controls(form).list->visualItemRect(Controls(form).list->topLevelItem(1)).center();
    QTest::mouseClick(Controls(form).list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Controls(form).list->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY_WITH_TIMEOUT(seen.shown, 2000);
    watcher.stop();
    QVERIFY(seen.shown);
    QVERIFY(seen.main_window_blocked);
    QCOMPARE(seen.caption, QStringLiteral(" S002 02.4E.42.00.00.02"));
    QVERIFY(!windows.dialog.isVisible());
  }

  // Close and the close box send nothing, run no discovery, and the next
  // showing refills the boxes.
  void abandonedEditsAreGone() {
    Simulator simulator;
    Windows windows;
    TForm2& dialog = windows.dialog;
    const auto abandon = [&](int row, const std::function<void()>& how) {
      QVERIFY(windows.Show(row));
      Controls(dialog).lip->setText(QStringLiteral("1.2.3.4"));
      Controls(dialog).dns->setText(QStringLiteral("9.9.9.9"));
      how();
      QVERIFY(!dialog.isVisible());
    };
    abandon(0, [&] { QTest::mouseClick(Controls(dialog).Button2, Qt::LeftButton); });
    abandon(0, [&] { ClickCloseBox(dialog); });
    QVERIFY(windows.Show(0));
    QCOMPARE(Boxes4(dialog), (QStringList{"10.0.0.101", "255.0.0.0", "10.0.0.1", "10.0.0.1"}));
    dialog.close();
    QVERIFY(windows.Show(2));
    QCOMPARE(Boxes4(dialog), (QStringList{"10.0.0.103", "255.0.0.0", "10.0.0.1", "10.0.0.1"}));
    dialog.close();

    QCOMPARE(HexLogUpToNewSearch(simulator, windows.form),
             (QStringList{search_hex, search_hex, search_hex, search_hex, search_hex, search_hex}));
    QVERIFY(Boxes().empty());
  }

  void configAppliedEndToEnd() {
    Simulator simulator({"--station", station_a, "--stations", "1"});
    Windows windows;
    TForm2& dialog = windows.dialog;
    QVERIFY(windows.Show(0));
    // Typed with leading zeros: read as a person reads them.
    Controls(dialog).lip->setText(QStringLiteral("192.168.001.020"));
    Controls(dialog).mask->setText(QStringLiteral("255.255.255.0"));
    Controls(dialog).gw->setText(QStringLiteral("192.168.1.1"));
    Controls(dialog).dns->setText(QStringLiteral("8.8.8.8"));
    std::size_t received_at_box = 0;
    boxes_->while_open = [&](const BoxRequest&) { received_at_box = simulator.Log().size(); };

    QTest::mouseClick(Controls(dialog).Button1, Qt::LeftButton);

    QVERIFY(Settle());

    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: Successful. [NoIcon, Ok, no owner]"});
    QVERIFY(!dialog.isVisible());
    // The search in three rounds, the request (while the box was up, no
    // discovery yet), then the discovery after it.
    const auto log = simulator.WaitForLog(7);
    QCOMPARE(received_at_box, std::size_t{4});
    QCOMPARE(HexLog(simulator), (QStringList{search_hex, search_hex, search_hex,
                                             "53455451"      // SETQ
                                             "c0a80101"      // gateway 192.168.1.1
                                             "ffffff00"      // mask
                                             "c0a80114"      // address 192.168.1.20
                                             "001a2b3c4d5e"  // the station's MAC
                                             "08080808",     // DNS
                                             search_hex, search_hex, search_hex}));
    QCOMPARE(QString::fromStdString(log[3].from), QStringLiteral("192.168.1.10:8444"));
    QCOMPARE(
        RowTexts(*Controls(windows.form).list),
        (QStringList{"1|ABC1|192.168.1.20|192.168.1.1|255.255.255.0|8.8.8.8|00.1A.2B.3C.4D.5E", GeneratedRow(2, 2)}));
    QVERIFY(QString::fromStdString(simulator.State()).contains(QStringLiteral("\"ip\":\"192.168.1.20\"")));
  }

  void resultOfAnswer_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("requests");  // no reply: sent again, three times in all
    QTest::newRow("SETR and more") << "normal"
                                   << "Successful." << 1;
    QTest::newRow("no answer") << "none"
                               << "Error." << 3;
    QTest::newRow("lower case") << "lower"
                                << "Error." << 1;
    QTest::newRow("three letters") << "short"
                                   << "Error." << 1;
  }

  void resultOfAnswer() {
    QFETCH(QString, reply);
    QFETCH(QString, text);
    QFETCH(int, requests);
    Simulator simulator({"--stations", "1", "--config-reply", reply.toStdString()});
    Windows windows;
    QVERIFY(windows.Show(0));
    Controls(windows.dialog).Button1->click();
    QVERIFY(Settle());

    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes()[0].text, text);
    QCOMPARE(Boxes()[0].caption, QStringLiteral("Configure"));
    QCOMPARE(Boxes()[0].icon, text == "Error." ? QMessageBox::Critical : QMessageBox::NoIcon);
    QVERIFY(!Boxes()[0].application_modal);
    // Either way a discovery follows and the dialog closes.
    const auto expected = static_cast<std::size_t>(2 * nimbrel::search_rounds + requests);
    const auto log = simulator.WaitForLog(expected);
    QCOMPARE(log.size(), expected);
    for (int i = 0; i < requests; ++i) QCOMPARE(log[3 + i].bytes.size(), std::size_t{26});
    QCOMPARE(log.back().bytes, FromHex(search_hex));
    QVERIFY(!windows.dialog.isVisible());
  }

  void mistypedBoxNeverReachesTheWire_data() {
    QTest::addColumn<int>("field");  // 0 address, 1 mask, 2 gateway, 3 DNS
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString not_address = QStringLiteral(
        "\" is not an IPv4 address. Type four numbers from 0 to 255 separated by dots, such as "
        "192.168.1.20.");
    const QString not_mask = QStringLiteral(
        "\" is not a network mask. Its one bits must run unbroken from the left, such as 255.255.255.0.");
    const QString not_usable = QStringLiteral(
        "\" cannot be a station's address. Type the address the station is to have, such as 192.168.1.20.");
    QTest::newRow("empty address") << 0 << ""
                                   << "IP Address \"" + not_address;
    QTest::newRow("three parts") << 0 << "192.168.1"
                                 << "IP Address \"192.168.1" + not_address;
    QTest::newRow("part above 255") << 0 << "192.168.1.256"
                                    << "IP Address \"192.168.1.256" + not_address;
    QTest::newRow("pasted letters") << 0 << "10.0.0.1O"
                                    << "IP Address \"10.0.0.1O" + not_address;
    QTest::newRow("pasted space") << 0 << "10.0.0.1 "
                                  << "IP Address \"10.0.0.1 " + not_address;
    QTest::newRow("hexadecimal") << 0 << "0x0a.0.0.1"
                                 << "IP Address \"0x0a.0.0.1" + not_address;
    QTest::newRow("any address") << 0 << "0.0.0.0"
                                 << "IP Address \"0.0.0.0" + not_usable;
    QTest::newRow("broadcast address") << 0 << "255.255.255.255"
                                       << "IP Address \"255.255.255.255" + not_usable;
    // The station's mask is 255.0.0.0; the PC is 192.168.1.10 on nb-pc.
    QTest::newRow("the PC's own address") << 0 << "192.168.1.10"
                                          << "IP Address \"192.168.1.10\" is this PC's own address (adapter "
                                             "\"nb-pc\"). Change the last number to one that "
                                             "no other device uses.";
    QTest::newRow("the subnet's network address")
        << 0 << "10.0.0.0"
        << "IP Address \"10.0.0.0\" is the network address of the subnet 10.0.0.0/8, which no device can have. "
           "Change the last number.";
    QTest::newRow("the subnet's broadcast address")
        << 0 << "10.255.255.255"
        << "IP Address \"10.255.255.255\" is the broadcast address of the subnet 10.0.0.0/8, which no device can "
           "have. Change the last number.";
    QTest::newRow("mask with a hole") << 1 << "255.0.255.0"
                                      << "Network mask \"255.0.255.0" + not_mask;
    QTest::newRow("empty mask") << 1 << ""
                                << "Network mask \"" + not_address;
    QTest::newRow("gateway of two parts") << 2 << "10.1"
                                          << "Gateway \"10.1" + not_address;
    QTest::newRow("empty DNS") << 3 << ""
                               << "DNS \"" + not_address;
  }

  // "Config" to a station that never replies: the dialog goes on answering
  // while the request and its repeats are out, takes no second request,
  // and tells the outcome once, even when closed meanwhile.
  void answersWhileConfigIsOut() {
    Simulator simulator({"--stations", "1", "--config-reply", "none"});
    Windows windows;
    QVERIFY(windows.Show(0));
    TForm2& dialog = windows.dialog;
    Controls(dialog).lip->setText(QStringLiteral("10.0.0.150"));
    Controls(dialog).Button1->click();
    QVERIFY(dialog.RequestOut());
    QVERIFY(!Controls(dialog).Button1->isEnabled());
    Controls(dialog).Button1->click();  // refused while one is out
    bool handled = false;
    bool out_then = false;
    QTimer::singleShot(0, &dialog, [&] {
      handled = true;
      out_then = dialog.RequestOut();
    });
    QTRY_VERIFY(handled);
    QVERIFY(out_then);
    ClickCloseBox(dialog);
    QVERIFY(!dialog.isVisible());
    QVERIFY(Settle());
    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: Error. [Critical, Ok, no owner]"});
    int requests = 0;
    for (const auto& datagram : simulator.Log()) requests += datagram.bytes.size() > 4 ? 1 : 0;
    QCOMPARE(requests, nimbrel::configuration_sends);
    QVERIFY(Controls(dialog).Button1->isEnabled());
  }

  void mistypedBoxNeverReachesTheWire() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    QLineEdit* const boxes[] = {Controls(dialog).lip, Controls(dialog).mask, Controls(dialog).gw, Controls(dialog).dns};
    boxes[field]->setText(typed);
    const QStringList as_typed = Boxes4(dialog);
    Controls(dialog).Button2->setFocus();

    Controls(dialog).Button1->click();

    QVERIFY(Settle());

    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes()[0].text, message);
    QCOMPARE(Boxes()[0].caption, QStringLiteral("Configure"));
    QCOMPARE(Boxes()[0].icon, QMessageBox::Critical);
    QVERIFY(!Boxes()[0].application_modal);
    QVERIFY(dialog.isVisible());
    QCOMPARE(Boxes4(dialog), as_typed);
    QCOMPARE(QApplication::focusWidget(), boxes[field]);
    // Nothing sent and no discovery: only the search at start-up and ours, three rounds each.
    QCOMPARE(HexLogUpToNewSearch(one.simulator, one.windows.form),
             (QStringList{search_hex, search_hex, search_hex, search_hex, search_hex, search_hex}));
  }

  // The boxes are checked in field order, the address's place on the network
  // together with the address: the first box at fault is refused, quoted as
  // typed.
  void firstBoxAtFaultIsRefused_data() {
    QTest::addColumn<QStringList>("typed");  // address, mask, gateway, DNS
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("message");
    const QString own = QStringLiteral(
        "\" is this PC's own address (adapter \"nb-pc\"). Change the last number to one that no other device "
        "uses.");
    QTest::newRow("own address before an empty DNS")
        << QStringList{"192.168.1.10", "255.255.255.0", "192.168.1.1", ""} << 0 << "IP Address \"192.168.1.10" + own;
    QTest::newRow("own address with leading zeros")
        << QStringList{"192.168.001.010", "255.255.255.0", "192.168.1.1", "10.0.0.1"} << 0
        << "IP Address \"192.168.001.010" + own;
    QTest::newRow("broadcast address before an empty gateway")
        << QStringList{"10.255.255.255", "255.0.0.0", "", ""} << 0
        << "IP Address \"10.255.255.255\" is the broadcast address of the subnet 10.0.0.0/8, which no device can "
           "have. Change the last number.";
    QTest::newRow("broken mask before an empty DNS")
        << QStringList{"10.0.0.50", "255.0.255.0", "10.0.0.1", ""} << 1
        << "Network mask \"255.0.255.0\" is not a network mask. Its one bits must run unbroken from the left, such "
           "as 255.255.255.0.";
  }

  void firstBoxAtFaultIsRefused() {
    QFETCH(QStringList, typed);
    QFETCH(int, field);
    QFETCH(QString, message);
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    QLineEdit* const boxes[] = {Controls(dialog).lip, Controls(dialog).mask, Controls(dialog).gw, Controls(dialog).dns};
    for (int box = 0; box < 4; ++box) boxes[box]->setText(typed[box]);
    Controls(dialog).Button2->setFocus();

    Controls(dialog).Button1->click();

    QVERIFY(Settle());

    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: " + message + " [Critical, Ok, no owner]"});
    QCOMPARE(QApplication::focusWidget(), boxes[field]);
    QCOMPARE(Boxes4(dialog), typed);
    // Nothing sent: only the searches, three rounds each.
    QCOMPARE(HexLogUpToNewSearch(one.simulator, one.windows.form), QStringList(6, QString::fromLatin1(search_hex)));
  }

  // Auto refresh may rebuild the list under the open dialog; the request
  // still goes to the station the dialog shows.
  void requestGoesToShownStation() {
    auto first = std::make_unique<Simulator>(std::vector<std::string>{"--station", station_a, "--station", station_b});
    Windows windows;
    TForm2& dialog = windows.dialog;
    QVERIFY(windows.Show(0));
    QCOMPARE(dialog.windowTitle(), QStringLiteral(" ABC1 00.1A.2B.3C.4D.5E"));
    first.reset();
    Simulator reordered({"--station", station_b, "--station", station_a});
    Controls(windows.form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(RowTexts(*Controls(windows.form).list).value(0).section(u'|', 1, 1), QStringLiteral("XYZ9"));

    Controls(dialog).lip->setText(QStringLiteral("192.168.1.77"));
    Controls(dialog).Button1->click();
    QVERIFY(Settle());

    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes()[0].text, QStringLiteral("Successful."));
    const auto log = reordered.WaitForLog(7);  // a search, the request, a search; three rounds each search
    QCOMPARE(log.size(), std::size_t{7});
    QCOMPARE(log[3].bytes, FromHex("53455451c0a80101ffffff00c0a8014d001a2b3c4d5e0a000001"));
    QCOMPARE(RowTexts(*Controls(windows.form).list),
             (QStringList{"1|XYZ9|172.20.0.7|172.20.0.1|255.255.0.0|172.20.0.1|00.1A.2B.3C.4D.99",
                          "2|ABC1|192.168.1.77|192.168.1.1|255.255.255.0|10.0.0.1|00.1A.2B.3C.4D.5E"}));
  }

  // A failure of the exchange itself goes to the default error report; the
  // dialog stays open as it was and no discovery runs.
  void exchangeFailureIsReported() {
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    Controls(dialog).gw->setText(QStringLiteral("10.0.0.254"));
    const QStringList as_typed = Boxes4(dialog);
    {
      nimbrel::UdpEndpoint holder;
      holder.BindAny(nimbrel::tool_port);
      Controls(dialog).Button1->click();
      QVERIFY(Settle());
    }
    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes()[0].text, QStringLiteral("Could not bind socket. Address and port are already in use."));
    QCOMPARE(Boxes()[0].caption, QStringLiteral("Nimbrel Configuration Tool"));
    QCOMPARE(Boxes()[0].icon, QMessageBox::Critical);
    QVERIFY(dialog.isVisible());
    QCOMPARE(Boxes4(dialog), as_typed);
    QCOMPARE(HexLogUpToNewSearch(one.simulator, one.windows.form),
             (QStringList{search_hex, search_hex, search_hex, search_hex, search_hex, search_hex}));
  }

  void keyFilter_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");   // what the keyboard types, when not the key's own
    QTest::addColumn<QString>("after");  // with "|" where the caret is, when not at the end
    // Each box holds "1.2" and has just had "3" typed at its end.
    QTest::newRow("digit") << int(Qt::Key_7) << 0 << ""
                           << "1.237";
    QTest::newRow("dot") << int(Qt::Key_Period) << 0 << ""
                         << "1.23.";
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << ""
                               << "1.2";
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << ""
                            << "1.23";
    QTest::newRow("capital letter") << int(Qt::Key_X) << int(Qt::ShiftModifier) << "X"
                                    << "1.23";
    QTest::newRow("accented letter") << int(Qt::Key_Eacute) << 0 << "\u00e9"
                                     << "1.23";
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << ""
                           << "1.23";
    QTest::newRow("comma") << int(Qt::Key_Comma) << 0 << ""
                           << "1.23";
    QTest::newRow("slash") << int(Qt::Key_Slash) << 0 << ""
                           << "1.23";
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << ""
                           << "1.23";
    QTest::newRow("Ctrl+A, no selection") << int(Qt::Key_A) << int(Qt::ControlModifier) << ""
                                          << "1.23";
    QTest::newRow("Ctrl+Z, no undo") << int(Qt::Key_Z) << int(Qt::ControlModifier) << ""
                                     << "1.23";
    // Keys that type no character are not filtered.
    QTest::newRow("Left and Delete") << int(Qt::Key_Left) << 0 << ""
                                     << "1.2";
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << ""
                          << "|1.23";
  }

  void keyFilter() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, after);
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    Controls(dialog).Button3->click();  // the adapter boxes come into view
    for (QLineEdit* box :
         {Controls(dialog).lip, Controls(dialog).mask, Controls(dialog).gw, Controls(dialog).dns,
          Controls(dialog).ad_ip, Controls(dialog).ad_mask, Controls(dialog).ad_gw, Controls(dialog).ad_dns}) {
      box->setText(QStringLiteral("1.2"));
      box->setFocus();
      QTest::keyClick(box, Qt::Key_3);
      const auto mods = Qt::KeyboardModifiers(modifiers);
      if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key(key), mods);
      } else {
        QTest::sendKeyEvent(QTest::Press, box, Qt::Key(key), text, mods);
        QTest::sendKeyEvent(QTest::Release, box, Qt::Key(key), text, mods);
      }
      if (key == Qt::Key_Left) QTest::keyClick(box, Qt::Key_Delete);  // also typed nothing
      const qsizetype caret = after.indexOf(u'|');
      QCOMPARE(box->text(), QString(after).remove(u'|'));
      QCOMPARE(qsizetype(box->cursorPosition()), caret < 0 ? after.size() : caret);
      QVERIFY(!box->hasSelectedText());
      QCOMPARE(QApplication::focusWidget(), box);
      QVERIFY(dialog.isVisible());
    }
    QVERIFY(Boxes().empty());
  }

  // Copy, cut and paste work, pasted text is not filtered, Tab moves on.
  void editingKeysWork() {
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    QLineEdit* box = Controls(dialog).mask;
    box->setFocus();
    box->setText(QStringLiteral("255.255.0.0"));
    box->setSelection(0, 4);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("255."));
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("255.0.0"));
    QApplication::clipboard()->setText(QStringLiteral("ab c"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("ab c255.0.0"));
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(dialog).gw);
  }

  // The real box: markup pasted into a box is quoted as the characters it is.
  void pastedMarkupShowsAsText_data() {
    QTest::addColumn<QString>("pasted");
    QTest::newRow("bold") << "<b>x</b>";
    QTest::newRow("image") << "<img src=\":/icons/nimbrel-config-16.png\">";
  }

  void pastedMarkupShowsAsText() {
    QFETCH(QString, pasted);
    boxes_.reset();
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    Controls(dialog).lip->clear();
    Controls(dialog).lip->setFocus();
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(Controls(dialog).lip, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Controls(dialog).lip->text(), pasted);
    struct {
      QStringList texts;
      QList<Qt::TextFormat> formats;
    } seen;
    QTimer::singleShot(0, &dialog, [&] {
      QMessageBox* box = VisibleBox();
      if (box == nullptr) return;
      for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // the icon
        seen.texts << label->text();
        seen.formats << label->textFormat();
      }
      box->button(QMessageBox::Ok)->click();
    });
    Controls(dialog).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(seen.texts, QStringList{"IP Address \"" + pasted +
                                     "\" is not an IPv4 address. Type four numbers from 0 to 255 separated by "
                                     "dots, such as 192.168.1.20."});
    QCOMPARE(seen.formats, QList<Qt::TextFormat>{Qt::PlainText});
  }

  // Tab reaches only what can be seen: the adapter group once the dialog is
  // enlarged, ad_dns, below the dialog at every height, never.
  // A screen reader finds every control that takes focus named, each edit
  // box by its label, with the adapter part in view. (The drop-down is named
  // "Adapter"; on Linux, Qt names it by its chosen item and labels it apart.)
  void screenReaderNames() {
    OneStation one;
    QVERIFY(one.shown);
    one.dialog.findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    const auto read = AccessibleWalk(one.dialog);
    QCOMPARE(UnnamedFocusable(read), QStringList());
    const struct {
      const char* control;
      const char* name;
    } expected[] = {{"lip", "IP Address"},   {"mask", "Network mask"},        {"gw", "Gateway"},    {"dns", "DNS"},

                    {"ad_ip", "IP Address"}, {"ad_mask", "Network mask"},     {"ad_gw", "Gateway"}, {"ad_dns", "DNS"},
                    {"Button1", "Config"},   {"copy_button", "Copy settings"}};
    for (const auto& [control, name] : expected) {
      const AccessibleControl* found = AccessibleOf(read, QString::fromLatin1(control));
      QVERIFY2(found != nullptr, control);
      QCOMPARE(found->name, QString::fromLatin1(name));
    }
  }

  void tabSkipsWhatCannotBeSeen() {
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    const auto walk = [&](Qt::Key key) {
      Controls(dialog).lip->setFocus();
      QStringList reached;
      do {
        QTest::keyClick(QApplication::focusWidget(), key);
        reached << QApplication::focusWidget()->objectName();
      } while (QApplication::focusWidget() != Controls(dialog).lip && reached.size() < 20);
      return reached;
    };
    QCOMPARE(walk(Qt::Key_Tab), (QStringList{"mask", "gw", "dns", "Button1", "Button2", "Button3", "lip"}));
    Controls(dialog).Button3->click();
    QCOMPARE(walk(Qt::Key_Tab), (QStringList{"mask", "gw", "dns", "Button1", "Button2", "Button3", "ComboBox1", "ad_gw",
                                             "ad_mask", "ad_ip", "copy_button", "lip"}));
    QCOMPARE(walk(Qt::Key_Backtab), (QStringList{"copy_button", "ad_ip", "ad_mask", "ad_gw", "ComboBox1", "Button3",
                                                 "Button2", "Button1", "dns", "gw", "mask", "lip"}));
  }

  // Enter neither closes the dialog nor clicks a button; Escape closes it
  // and sends nothing.
  void enterDoesNothingEscapeCloses() {
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    for (QWidget* focus : std::initializer_list<QWidget*>{Controls(dialog).Button1, Controls(dialog).Button2,
                                                          Controls(dialog).Button3, Controls(dialog).lip}) {
      focus->setFocus();
      for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(focus, key);
      QVERIFY(dialog.isVisible());
    }
    QTest::keyClick(Controls(dialog).lip, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Controls(dialog).ComboBox1->count(), 0);
    QVERIFY(Boxes().empty());
    QCOMPARE(HexLogUpToNewSearch(one.simulator, one.windows.form),
             (QStringList{search_hex, search_hex, search_hex, search_hex, search_hex, search_hex}));
  }

  // The PC's adapters, from interfaces this test adds to its private
  // network beside the PC's own link nb-pc.
  void hostAdapters() {
    nimbrel::test::RunIpHere({"link", "add", "nb-ad1", "type", "veth", "peer", "name", "nb-ad2"});
    nimbrel::test::RunIpHere({"link", "set", "nb-ad1", "up"});
    nimbrel::test::RunIpHere({"link", "set", "nb-ad2", "up"});
    nimbrel::test::RunIpHere({"address", "add", "172.16.5.9/20", "dev", "nb-ad1"});
    nimbrel::test::RunIpHere({"address", "add", "192.168.77.5/16", "dev", "nb-ad1"});
#ifdef Q_OS_WIN
    // Wine takes an adapter's gateway from default routes only; this one
    // comes after the PC's own.
    nimbrel::test::RunIpHere({"route", "add", "default", "via", "172.16.0.254", "dev", "nb-ad1", "metric", "50"});
#else
    nimbrel::test::RunIpHere({"route", "add", "172.30.0.0/16", "via", "172.16.0.254", "dev", "nb-ad1"});
#endif
    struct Adapter {
      QString name, ip, mask, gateway;
    };
    std::vector<Adapter> expected{{"nb-pc", "192.168.1.10", "255.255.255.0", "0.0.0.0"},
                                  {"nb-ad1", "172.16.5.9", "255.255.240.0", "172.16.0.254"},
                                  {"nb-ad2", "0.0.0.0", "0.0.0.0", "0.0.0.0"}};
#ifdef Q_OS_WIN
    // Wine lists them in interface-number order, as Linux numbered them: a
    // veth peer before the link that names it.
    std::swap(expected[1], expected[2]);
#else
    std::ranges::sort(expected, {}, [](const Adapter& a) { return ::if_nametoindex(a.name.toUtf8().constData()); });
#endif
    QStringList names;
    for (const Adapter& adapter : expected) names << adapter.name;

    Simulator simulator;
    Windows windows;
    TForm2& dialog = windows.dialog;
    QVERIFY(windows.Show(0));
    const auto adapter_boxes = [&] {
      return QStringList{Controls(dialog).ad_ip->text(), Controls(dialog).ad_mask->text(),
                         Controls(dialog).ad_gw->text()};
    };
    const auto of = [](const Adapter& a) { return QStringList{a.ip, a.mask, a.gateway}; };
    const QString dns_before = Controls(dialog).dns->text();

    Controls(dialog).ad_ip->setText(QStringLiteral("typed"));
    QTest::mouseClick(Controls(dialog).Button3, Qt::LeftButton);
    QCOMPARE(Items(*Controls(dialog).ComboBox1), names);
    QCOMPARE(Controls(dialog).ComboBox1->currentIndex(), 0);
    QCOMPARE(adapter_boxes(), of(expected[0]));
    QCOMPARE(dialog.frameGeometry().height(), 347);
    QCOMPARE(dialog.width(), 353);

    // Picking the third item, as the keyboard does it, overwrites typing.
    Controls(dialog).ad_gw->setText(QStringLiteral("typed"));
    Controls(dialog).ComboBox1->setFocus();
    QTest::keyClick(Controls(dialog).ComboBox1, Qt::Key_Down);
    QTest::keyClick(Controls(dialog).ComboBox1, Qt::Key_Down);
    QCOMPARE(Controls(dialog).ComboBox1->currentIndex(), 2);
    QCOMPARE(adapter_boxes(), of(expected[2]));

    // And as the mouse does it: open the list, click the item.
    const auto nb_ad1 = std::ranges::find(expected, QStringLiteral("nb-ad1"), &Adapter::name) - expected.begin();
    QTest::mouseClick(Controls(dialog).ComboBox1, Qt::LeftButton);
    QAbstractItemView* const items = Controls(dialog).ComboBox1->view();
    QTRY_VERIFY(items->isVisible());
    QTest::qWait(QApplication::doubleClickInterval());  // a release this soon after opening is not a choice
    const QPoint item = items->visualRect(items->model()->index(static_cast<int>(nb_ad1), 0)).center();
    QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, item);
    QTRY_VERIFY(!items->isVisible());
    QCOMPARE(Controls(dialog).ComboBox1->currentIndex(), static_cast<int>(nb_ad1));
    QCOMPARE(adapter_boxes(), of(expected[static_cast<std::size_t>(nb_ad1)]));

    Controls(dialog).Button2->setFocus();
    QTest::mouseClick(Controls(dialog).copy_button, Qt::LeftButton);
    QCOMPARE(Boxes4(dialog), (QStringList{"172.16.5.9", "255.255.240.0", "172.16.0.254", dns_before}));
    QCOMPARE(QApplication::focusWidget(), Controls(dialog).lip);
    QCOMPARE(Controls(dialog).lip->cursorPosition(), Controls(dialog).lip->text().size());
    QVERIFY(!Controls(dialog).lip->hasSelectedText());

    // The copied address is the PC's own: Config refuses it and sends nothing.
    Controls(dialog).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes()[0].text, QStringLiteral("IP Address \"172.16.5.9\" is this PC's own address (adapter \"nb-ad1\"). "
                                             "Change the last number to one that no other device uses."));
    QCOMPARE(Boxes()[0].caption, QStringLiteral("Configure"));
    QCOMPARE(QApplication::focusWidget(), Controls(dialog).lip);
    QVERIFY(dialog.isVisible());
    // Its second address is the PC's own as much.
    Controls(dialog).lip->setText(QStringLiteral("192.168.77.5"));
    Controls(dialog).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Boxes().size(), std::size_t{2});
    QCOMPARE(Boxes()[1].text, QStringLiteral("IP Address \"192.168.77.5\" is this PC's own address (adapter "
                                             "\"nb-ad1\"). Change the last number to one that no other device uses."));
    // With the last number changed, the rest of what was copied is what Config sends.
    Controls(dialog).lip->setText(QStringLiteral("172.16.5.10"));
    Controls(dialog).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Boxes().size(), std::size_t{3});
    QCOMPARE(Boxes()[2].text, QStringLiteral("Successful."));
    // The search in three rounds, then this request: the refused one never went out.
    const auto log = simulator.WaitForLog(4);
    QCOMPARE(log[3].bytes, FromHex("53455451"
                                   "ac1000fe"      // gateway 172.16.0.254
                                   "fffff000"      // mask 255.255.240.0
                                   "ac10050a"      // address 172.16.5.10
                                   "024e42000001"  // station S001
                                   "0a000001"));   // DNS as it was

    // Shown again for another device: still enlarged, the same items and
    // adapter boxes; the device boxes refilled.
    QVERIFY(windows.Show(1));
    QCOMPARE(dialog.frameGeometry().height(), 347);
    QCOMPARE(Items(*Controls(dialog).ComboBox1), names);
    QCOMPARE(adapter_boxes(), of(expected[static_cast<std::size_t>(nb_ad1)]));
    QCOMPARE(Controls(dialog).lip->text(), QStringLiteral("10.0.0.102"));

    // Reading again rebuilds the items and starts from the first.
    Controls(dialog).Button3->click();
    QCOMPARE(Items(*Controls(dialog).ComboBox1), names);
    QCOMPARE(Controls(dialog).ComboBox1->currentIndex(), 0);
    QCOMPARE(adapter_boxes(), of(expected[0]));
    QCOMPARE(dialog.frameGeometry().height(), 347);
    nimbrel::test::RunIpHere({"link", "delete", "nb-ad1"});
  }

  // No adapter to list: one empty item, empty boxes, still enlarged, and no
  // message.
  void noAdapterToList() {
#ifdef Q_OS_WIN
    QSKIP(
        "Wine lists the adapters of its server's network, which always holds the PC's link; a PC without "
        "adapters needs Windows itself");
#else
    OneStation one;
    QVERIFY(one.shown);
    TForm2& dialog = one.dialog;
    for (QLineEdit* box : {Controls(dialog).ad_ip, Controls(dialog).ad_mask, Controls(dialog).ad_gw})
      box->setText(QStringLiteral("typed"));
    QVERIFY(WithoutAdapters([&] { Controls(dialog).Button3->click(); }));
    QCOMPARE(Items(*Controls(dialog).ComboBox1), QStringList{QString()});
    QCOMPARE(Controls(dialog).ComboBox1->currentIndex(), 0);
    QCOMPARE(
        (QStringList{Controls(dialog).ad_ip->text(), Controls(dialog).ad_mask->text(), Controls(dialog).ad_gw->text()}),
        (QStringList{"", "", ""}));
    QCOMPARE(dialog.frameGeometry().height(), 347);
    QVERIFY(Boxes().empty());
#endif
  }

  // A PC with a second adapter to a second LAN: the list holds the stations
  // of both, and one behind the second adapter is re-addressed through that
  // adapter alone. Last, as the second LAN stays.
  void stationBehindSecondAdapter() {
#ifdef Q_OS_WIN
    QSKIP("the private network under Wine has one LAN; a second adapter is shown on Linux");
#else
    nimbrel::test::AddSecondLan();
    Simulator near;
    Simulator far_simulator(
        {"--station", "FAR2,172.16.0.50,172.16.0.1,255.255.0.0,172.16.0.1,00.1A.2B.3C.4D.5E", "--stations", "0"},
        nimbrel::test::SecondFarNamespacePath());
    Windows windows;
    TForm1& form = windows.form;
    QCOMPARE(Controls(form).list->topLevelItemCount(), 4);
    int far_row = -1;
    for (int row = 0; row < 4; ++row)
      if (Controls(form).list->topLevelItem(row)->text(1) == QStringLiteral("FAR2")) far_row = row;
    QVERIFY(far_row >= 0);
    // Its first line; the findings about the station follow it.
    QCOMPARE(Controls(form).list->topLevelItem(far_row)->toolTip(0).section(u'\n', 0, 0),
             QStringLiteral("Heard on nb-pc2 (192.168.2.10/24)"));

    TForm2& dialog = windows.dialog;
    QVERIFY(windows.Show(far_row));
    QCOMPARE(Boxes4(dialog), (QStringList{"172.16.0.50", "255.255.0.0", "172.16.0.1", "172.16.0.1"}));
    Controls(dialog).lip->setText(QStringLiteral("172.16.0.77"));
    Controls(dialog).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: Successful. [NoIcon, Ok, no owner]"});
    QVERIFY(QString::fromStdString(far_simulator.WaitForState(R"("ip":"172.16.0.77")")).contains(QStringLiteral("172.16.0.77")));
    // The request went out through the adapter the station was heard on:
    // the stations of the first LAN heard only the searches.
    for (const QString& heard : HexLogUpToNewSearch(near, form)) QCOMPARE(heard, QString::fromLatin1(search_hex));
    // The discovery after it lists the new address, still behind the second adapter.
    QStringList ips;
    for (int row = 0; row < Controls(form).list->topLevelItemCount(); ++row)
      ips << Controls(form).list->topLevelItem(row)->text(2);
    QVERIFY2(ips.contains(QStringLiteral("172.16.0.77")), qPrintable(ips.join(u' ')));
    QCOMPARE(Controls(form).list->topLevelItemCount(), 4);
#endif
  }
};

NIMBREL_APP_TEST_MAIN(Form2Tests)

#include "form2_tests.moc"
