// The main window against simulated stations: discovery, the list, the row
// commands, auto refresh and the failure boundary.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Unit1.h"
#include "Unit3.h"
#include "app_test_support.h"
#include "application.h"
#include "core/protocol/device.h"
#include "core/net/exchange.h"
#include "core/net/udp_endpoint.h"
#include "file_names.h"
#include "launch.h"
#include "private_network.h"
#include "simulator.h"
#include "startup.h"

using namespace nimbrel::app;
using namespace nimbrel::app::test;
using nimbrel::test::Simulator;

namespace {

constexpr const char* fixture_station = nimbrel::test::abc1_station;
constexpr const char* bind_failure = "Could not bind socket. Address and port are already in use.";
// Windows' own line break in the core's messages there.
#ifdef Q_OS_WIN
constexpr const char* too_long_failure = "Socket Error # 10040\r\nMessage too long.";
#else
constexpr const char* too_long_failure = "Socket Error # 10040\nMessage too long.";
#endif

QString Text(const nimbrel::ShortText& field) { return QString::fromStdU16String(field.Read()); }
QString Id(const Station& station) { return Text(station.record.id); }

// Writes down each dialog the window asks for: "IP configuration of S002",
// "send command to S002".
void RecordDialogRequests(TForm1& form, QStringList& requests) {
  QObject::connect(&form, &TForm1::ipConfigurationRequested, &form,
                   [&requests](const Station& station) { requests << "IP configuration of " + Id(station); });
  QObject::connect(&form, &TForm1::sendCommandRequested, &form,
                   [&requests](const Station& station) { requests << "send command to " + Id(station); });
}

// As a mouse does it: the first click selects, the second makes it double.
void DoubleClick(TForm1& form, QPoint at) {
  QTest::mouseClick(Controls(form).list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(Controls(form).list->viewport(), Qt::LeftButton, {}, at);
}

bool NothingSelected(const TForm1& form) {
  return Controls(form).list->selectionModel()->selectedRows().isEmpty() &&
         !Controls(form).list->currentIndex().isValid();
}

}  // namespace

// Stands in for the desktop's browser.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls << url; }
};

// A dialog whose showing fails, connected as the program connects its
// dialogs: its slot reports the failure itself, so that nothing is thrown
// through Qt's signal dispatch.
class FailingDialog : public QObject {
 public:
  explicit FailingDialog(std::function<void()> fail) : fail_(std::move(fail)) {}
  void ShowModalFor(const Station&) { fail_(); }

 private:
  std::function<void()> fail_;
};

// An object whose event handler fails, as a faulty handler anywhere would.
class FailingObject : public QObject {
 public:
  bool event(QEvent*) override { throw std::runtime_error("event handler failed"); }
};

class Form1Tests : public FormTest {
  Q_OBJECT

 private:
  QTemporaryDir terminal_dir_;
  UrlRecorder browser_;
  QByteArray original_path_;

  // What the fake terminal was asked to run, one entry per start.
  QStringList Launches() const {
    QStringList launches;
    const QDir dir(terminal_dir_.path());
    for (const QString& name : dir.entryList({QStringLiteral("launch-*")}, QDir::Files, QDir::Name)) {
      if (name.endsWith(QStringLiteral(".part"))) continue;
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) launches << QString::fromUtf8(file.readAll()).trimmed();
    }
    return launches;
  }

  void ClearLaunches() const {
    const QDir dir(terminal_dir_.path());
    for (const QString& name : dir.entryList({QStringLiteral("launch-*")}, QDir::Files))
      QFile::remove(dir.filePath(name));
  }

  void WriteScript(const QString& path, const QByteArray& body) const {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  // The window shown, as a user sees it, with what start-up would list.
  static bool Shown(TForm1& form) {
    form.show();
    return QTest::qWaitForWindowExposed(&form);
  }

 private slots:
  void initTestCase() {
    FormTest::initTestCase();
    QVERIFY(terminal_dir_.isValid());
    // A terminal that records what it was asked to run, first on PATH.
    WriteScript(terminal_dir_.filePath(QStringLiteral("x-terminal-emulator")),
                "out=\"" + terminal_dir_.path().toUtf8() +
                    "/launch-$$\"\nprintf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    original_path_ = qgetenv("PATH");
    qputenv("PATH", terminal_dir_.path().toUtf8() + ':' + original_path_);
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser_, "open");
  }

  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    qputenv("PATH", original_path_);
  }

  void init() {
    FormTest::init();
    browser_.urls.clear();
    ClearLaunches();
  }

  void announcementFixtureRow() {
    Simulator stations({"--station", fixture_station});
    TForm1 form;
    QVERIFY(Settle());

    QCOMPARE(RowTexts(*Controls(form).list),
             QStringList{"1|ABC1|192.168.1.50|192.168.1.1|255.255.255.0|10.0.0.1|00.1A.2B.3C.4D.5E"});
    QCOMPARE(form.Listed().device_count, 1);
    const nimbrel::TDevice& device = form.Listed().devices[1];
    QCOMPARE(Text(device.id), QStringLiteral("ABC1"));
    QCOMPARE(Text(device.ip), QStringLiteral("192.168.1.50"));
    QCOMPARE(Text(device.gateway), QStringLiteral("192.168.1.1"));
    QCOMPARE(Text(device.netmask), QStringLiteral("255.255.255.0"));
    QCOMPARE(Text(device.dns_addr), QStringLiteral("10.0.0.1"));
    QCOMPARE(Text(device.mac_text), QStringLiteral("00.1A.2B.3C.4D.5E"));
    QVERIFY(device.mac == (nimbrel::MacBytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));

    // One search in three rounds: three times the 4 bytes "SRCH" from the tool port.
    const auto received = stations.WaitForLog(3);
    QCOMPARE(received.size(), std::size_t{3});
    for (const auto& datagram : received) {
      QCOMPARE(datagram.bytes, nimbrel::test::FromHex("53524348"));
      QCOMPARE(QString::fromStdString(datagram.from), QStringLiteral("192.168.1.10:8444"));
    }
    QVERIFY(NothingSelected(form));
    QVERIFY(Boxes().empty());

    // Where the station was heard, on every cell of its row; nothing was lost.
    const QTreeWidgetItem* row = Controls(form).list->topLevelItem(0);
    QVERIFY2(row->toolTip(0).startsWith(QStringLiteral("Heard on ")) &&
                 row->toolTip(0).endsWith(QStringLiteral(" (192.168.1.10/24)")),
             qPrintable(row->toolTip(0)));
#ifndef Q_OS_WIN
    QCOMPARE(row->toolTip(0), QStringLiteral("Heard on nb-pc (192.168.1.10/24)"));
#endif
    QCOMPARE(row->toolTip(6), row->toolTip(0));
    QCOMPARE(Controls(form).list->viewport()->toolTip(), QString());
  }

  // A row with findings carries a mark before its number and the findings
  // in its tooltip; a row without looks as it always did.
  void findingsMarkTheirRows() {
    Simulator stations({"--station", fixture_station, "--station",
                        "DUP1,192.168.1.60,192.168.1.1,255.255.255.0,192.168.1.1,02.4E.42.00.00.0A", "--station",
                        "DUP2,192.168.1.60,192.168.1.1,255.255.255.0,192.168.1.1,02.4E.42.00.00.0B", "--stations",
                        "1"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(RowTexts(*Controls(form).list),
             (QStringList{"1|ABC1|192.168.1.50|192.168.1.1|255.255.255.0|10.0.0.1|00.1A.2B.3C.4D.5E",
                          "2|DUP1|192.168.1.60|192.168.1.1|255.255.255.0|192.168.1.1|02.4E.42.00.00.0A",
                          "3|DUP2|192.168.1.60|192.168.1.1|255.255.255.0|192.168.1.1|02.4E.42.00.00.0B",
                          GeneratedRow(4, 4)}));
    const QString tips[] = {
        QString(),
        QStringLiteral("The station 02.4E.42.00.00.0B announces the same address 192.168.1.60."),
        QStringLiteral("The station 02.4E.42.00.00.0A announces the same address 192.168.1.60."),
        QStringLiteral("The address 10.0.0.104 lies in no subnet of this PC's adapters: ping and the web page reach "
                       "it only through a router, if at all. Re-address it first."),
    };
    // The findings follow what the tooltip says of every row: where it was heard.
    const QString heard = Controls(form).list->topLevelItem(0)->toolTip(0);
    QVERIFY(!heard.contains(QStringLiteral("address")));
    for (int row = 0; row < 4; ++row) {
      const QTreeWidgetItem* item = Controls(form).list->topLevelItem(row);
      QCOMPARE(item->icon(0).isNull(), row == 0);
      for (int column = 1; column < Controls(form).list->columnCount(); ++column) QVERIFY(item->icon(column).isNull());
      const QString tip = heard.isEmpty() || tips[row].isEmpty() ? heard + tips[row] : heard + u'\n' + tips[row];
      // The tooltip is the row's, wherever the pointer rests on it.
      for (int column = 0; column < Controls(form).list->columnCount(); ++column) QCOMPARE(item->toolTip(column), tip);
      // A mark makes no row taller.
      QCOMPARE(Controls(form).list->visualItemRect(item).height(),
               Controls(form).list->visualItemRect(Controls(form).list->topLevelItem(0)).height());
    }
    QVERIFY(Boxes().empty());

    // The next discovery asks again: the stations have changed.
    stations.Stop();
    Simulator fitting({"--station", fixture_station});
    Controls(form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 1);
    QVERIFY(Controls(form).list->topLevelItem(0)->icon(0).isNull());
    QCOMPARE(Controls(form).list->topLevelItem(0)->toolTip(1), heard);
  }

  void discoveriesWithoutFailure_data() {
    QTest::addColumn<QStringList>("stations");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("none") << QStringList{"--stations", "0"} << QStringList{};
    QTest::newRow("one") << QStringList{"--stations", "1"} << QStringList{GeneratedRow(1, 1)};
    QTest::newRow("three") << QStringList{} << QStringList{GeneratedRow(1, 1), GeneratedRow(2, 2), GeneratedRow(3, 3)};
    QTest::newRow("answers 150 ms apart")
        << QStringList{"--pause", "150"} << QStringList{GeneratedRow(1, 1), GeneratedRow(2, 2), GeneratedRow(3, 3)};
    // The same 26 bytes again are the same station, as they are in each round.
    QTest::newRow("same station twice") << QStringList{"--stations", "1", "--twice"} << QStringList{GeneratedRow(1, 1)};
    QTest::newRow("40-byte announcement")
        << QStringList{"--stations", "1", "--extra-bytes", "14"} << QStringList{GeneratedRow(1, 1)};
    QTest::newRow("empty datagram ends it")
        << QStringList{"--stations", "3", "--empty-after", "1"} << QStringList{GeneratedRow(1, 1)};
    // Only the datagram's own 10 bytes count; the rest reads as zero, not as
    // what the first announcement left in the buffer.
    QTest::newRow("10-byte datagram") << QStringList{"--stations", "1", "--short-after", "1", "--short-length", "10"}
                                      << QStringList{GeneratedRow(1, 1),
                                                     "2|S001|0.0.0.0|10.0.0.1|255.0.0.0|0.0.0.0|00.00.00.00.00.00"};
  }

  void discoveriesWithoutFailure() {
    QFETCH(QStringList, stations);
    QFETCH(QStringList, rows);
    Simulator simulator(Words(stations));
    TForm1 form;
    QVERIFY(Settle());

    QCOMPARE(RowTexts(*Controls(form).list), rows);
    QCOMPARE(form.Listed().device_count, rows.size());
    for (int k = 1; k <= rows.size(); ++k) {
      const QStringList cells = rows[k - 1].split(u'|');
      QCOMPARE(Text(form.Listed().devices[k].id), cells[1]);
      QCOMPARE(Text(form.Listed().devices[k].ip), cells[2]);
      QCOMPARE(Text(form.Listed().devices[k].mac_text), cells[6]);
    }
    QVERIFY(NothingSelected(form));
    QVERIFY(Boxes().empty());
  }

  void refreshAfterThreeThenOne() {
    auto three = std::make_unique<Simulator>();
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
    QTest::mouseClick(Controls(form).list->viewport(), Qt::LeftButton, {}, RowCentre(form, 2));
    QCOMPARE(form.SelectedDevice(), 3);
    three.reset();

    Simulator one({"--station", fixture_station});
    QTest::mouseClick(Controls(form).Button1, Qt::LeftButton);
    QVERIFY(Settle());
    QCOMPARE(RowTexts(*Controls(form).list),
             QStringList{"1|ABC1|192.168.1.50|192.168.1.1|255.255.255.0|10.0.0.1|00.1A.2B.3C.4D.5E"});
    QCOMPARE(form.Listed().device_count, 1);
    QVERIFY(NothingSelected(form));
    // Entries past the count keep what the earlier discovery stored.
    QCOMPARE(Text(form.Listed().devices[3].id), QStringLiteral("S003"));
    QVERIFY(Boxes().empty());
  }

  void failureBeforeFirstReceiveKeepsCount_data() {
    QTest::addColumn<bool>("hold_tool_port");
    QTest::addColumn<QStringList>("stations");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("searches");
    QTest::newRow("tool port held") << true << QStringList{"--stations", "2"} << bind_failure << 0;
    QTest::newRow("first datagram too long")
        << false << QStringList{"--stations", "2", "--oversize-after", "0"} << too_long_failure << 1;
  }

  void failureBeforeFirstReceiveKeepsCount() {
    QFETCH(bool, hold_tool_port);
    QFETCH(QStringList, stations);
    QFETCH(QString, message);
    QFETCH(int, searches);
    auto earlier = std::make_unique<Simulator>(std::vector<std::string>{"--stations", "7"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(form.Listed().device_count, 7);  // as the previous discovery left it
    earlier.reset();
    Simulator simulator(Words(stations));
    nimbrel::UdpEndpoint holder;
    if (hold_tool_port) holder.BindAny(nimbrel::tool_port);

    Controls(form).Button1->click();

    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 0);
    QCOMPARE(form.Listed().device_count, 7);
    QCOMPARE(BoxLines(Boxes()), QStringList{"Error!: " + message + " [Critical, Ok, no owner]"});
    QTest::qWait(100);
    QCOMPARE(Searches(simulator), searches);

    // Nothing stays held: the next discovery works once the port is free.
    holder.Close();
    Boxes().clear();
    Controls(form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Boxes().size(), hold_tool_port ? std::size_t{0} : std::size_t{1});
  }

  void oversizeAfterTwo() {
    Simulator simulator({"--stations", "3", "--oversize-after", "2"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(RowTexts(*Controls(form).list), (QStringList{GeneratedRow(1, 1), GeneratedRow(2, 2)}));
    QCOMPARE(form.Listed().device_count, 2);
    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes()[0].text, QString::fromLatin1(too_long_failure));
    QCOMPARE(Boxes()[0].caption, QStringLiteral("Error!"));
  }

  // The error box leaves the main window working, and the failed search has
  // closed its endpoint before the box: a Refresh meanwhile binds and
  // searches. Its own failure raises no second box over the first.
  void secondDiscoveryWhileErrorBoxOpen() {
    Simulator simulator({"--stations", "3", "--oversize-after", "2"});
    TForm1 form;
    bool second_ended = false;
    boxes_->while_open = [&](const BoxRequest&) {
      Controls(form).Button1->click();
      QSignalSpy ended(&form, &TForm1::searchEnded);
      second_ended = ended.wait(15000);
    };
    QVERIFY(Settle());
    QVERIFY(second_ended);
    QCOMPARE(BoxLines(Boxes()), QStringList{"Error!: " + QString::fromLatin1(too_long_failure) + " [Critical, Ok, no owner]"});
    QCOMPARE(Searches(simulator), 2);
    QCOMPARE(RowTexts(*Controls(form).list), (QStringList{GeneratedRow(1, 1), GeneratedRow(2, 2)}));
  }

  void listsTwoHundredFiftyStations() {
    Simulator simulator({"--stations", "250"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 250);
    QCOMPARE(RowText(*Controls(form).list, 0), GeneratedRow(1, 1));
    QCOMPARE(RowText(*Controls(form).list, 249),
             QStringLiteral("250|S250|10.0.1.94|10.0.0.1|255.0.0.0|10.0.0.1|02.4E.42.00.00.FA"));
    QCOMPARE(form.Listed().device_count, 250);
    QCOMPARE(Text(form.Listed().devices[250].id), QStringLiteral("S250"));
    QVERIFY(Boxes().empty());
  }

  // A burst of answers into a buffer made small, while the window is busy
  // with the first row: what the system dropped is said in the list's
  // tooltip, with no box, and the next search that loses nothing says nothing.
  void lostAnswersAreToldWithoutABox() {
#ifdef Q_OS_WIN
    QSKIP("Windows counts no dropped datagrams");
#else
    if (const std::string why = nimbrel::test::DropsUncountedReason(); !why.empty()) QSKIP(why.c_str());
    constexpr int stations = 600;
    Simulator simulator({"--stations", QString::number(stations).toStdString()});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), stations);
    QCOMPARE(Controls(form).list->viewport()->toolTip(), QString());

    form.SetReceiveBuffer(4096);
    // The answers are read on the runner's thread, which drops some only
    // when it falls behind the burst; a fast machine may keep up with one
    // search, so up to three are made.
    int rows = stations;
    for (int attempt = 0; attempt < 3 && rows == stations; ++attempt) {
      bool dawdled = false;
      const auto dawdling = QObject::connect(Controls(form).list->model(), &QAbstractItemModel::rowsInserted, &form,
                                             [&] {
                                               if (!std::exchange(dawdled, true)) QThread::msleep(200);
                                             });
      Controls(form).Button1->click();
      QVERIFY(Settle());
      QObject::disconnect(dawdling);
      rows = Controls(form).list->topLevelItemCount();
    }
    form.SetReceiveBuffer(nimbrel::receive_buffer_bytes);
    QVERIFY2(rows < stations, qPrintable(QString::number(rows)));
    // Each round's answers count: at least one for each station missing.
    const QString told = Controls(form).list->viewport()->toolTip();
    const auto lost = told.section(u' ', 0, 0).toULongLong();
    QVERIFY2(lost >= static_cast<std::uint64_t>(stations - rows), qPrintable(told));
    QCOMPARE(told, AnswersLostText(lost));
    QCOMPARE(Controls(form).list->header()->toolTip(), told);
    QVERIFY(Boxes().empty());

    Controls(form).Button1->click();

    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), stations);
    QCOMPARE(Controls(form).list->viewport()->toolTip(), QString());
    QCOMPARE(Controls(form).list->header()->toolTip(), QString());
#endif
  }

  // Answers that keep coming, each from a new station, hold the window no
  // longer than the deadline: 100 rows would take 12 s here. What came until
  // then is listed.
  void discoveryEndsAtDeadlineWithRowsSoFar() {
    Simulator simulator({"--stations", "120", "--pause", "120"});
    TForm1 form;
    QVERIFY(Settle());
    const int rows = Controls(form).list->topLevelItemCount();
    QVERIFY2(rows < 100, qPrintable(QString::number(rows)));
    QStringList expected;
    for (int k = 1; k <= rows; ++k) expected << GeneratedRow(k, k);
    QCOMPARE(RowTexts(*Controls(form).list), expected);
    QCOMPARE(form.Listed().device_count, rows);
    QVERIFY(NothingSelected(form));
    QVERIFY(Boxes().empty());
    // Said as lost answers are: in the list's tooltip, without a box.
    QCOMPARE(Controls(form).list->viewport()->toolTip(), DeadlineReachedText());
    QCOMPARE(Controls(form).list->header()->toolTip(), DeadlineReachedText());
    QVERIFY(DeadlineReachedText().startsWith(QStringLiteral("The last search reached its deadline of 10 s")));
  }

  void windowLayout() {
    Simulator simulator({"--stations", "0"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(form.windowTitle(), QStringLiteral("Nimbrel Configuration Tool x64 ver 1.0.1 -  18.04.2016"));
    // Wider by the label column, taller by the row of "Search on".
    QCOMPARE(form.size(), QSize(725, 238));
    QCOMPARE(form.minimumSize(), QSize(725, 238));
    QCOMPARE(form.maximumSize(), QSize(725, 238));
    const Qt::WindowFlags flags = form.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);  // a window of its own, with a task-bar entry
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.font().pixelSize(), 11);

    const struct {
      QWidget* control;
      QRect geometry;
      QString text;
    } controls[] = {
        {Controls(form).list, {1, 1, 720, 177}, {}},
        {Controls(form).Button1, {498, 183, 115, 25}, "Refresh"},
        {Controls(form).Button2, {626, 183, 94, 25}, "Exit"},
        {Controls(form).autorefresh, {395, 187, 97, 17}, "Auto refresh 5s"},
        {Controls(form).Label1, {8, 191, 114, 13}, "http://nimbrel.example"},
        {Controls(form).Label2, {128, 191, 116, 13}, {}},
    };
    for (const auto& [control, geometry, text] : controls) {
      QCOMPARE(control->geometry(), geometry);
      if (text.isEmpty()) continue;
      if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), text);
      if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
    }
    QVERIFY(!Controls(form).Label2->text().isEmpty());
    // Each text fits its control in the font that was actually found.
    for (const auto& [control, geometry, text] : controls) {
      if (text.isEmpty()) continue;
      int room = control->contentsRect().width();
      if (auto* check = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width();
      } else if (qobject_cast<QPushButton*>(control) != nullptr) {
        room -= 2 * control->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
      }
      const int advance = QFontMetrics(control->font()).horizontalAdvance(text);
      QVERIFY2(advance <= room, qPrintable(QStringLiteral("\"%1\" needs %2 of %3 pixels in %4")
                                               .arg(text)
                                               .arg(advance)
                                               .arg(room)
                                               .arg(QFontInfo(control->font()).family())));
    }
    QVERIFY(Controls(form).Label1->font().underline());
    QCOMPARE(Controls(form).Label1->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(Controls(form).Label2->font().italic());
    QVERIFY(!Controls(form).autorefresh->isChecked());

    QStringList captions;
    for (int column = 0; column < Controls(form).list->columnCount(); ++column)
      captions << Controls(form).list->headerItem()->text(column);
    QCOMPARE(captions, (QStringList{"№", "ID", "IP", "Gateway", "NetMask", "DNS", "MAC Addr", "Label"}));
    QCOMPARE(Controls(form).list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(Controls(form).list->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!Controls(form).list->rootIsDecorated());
    QCOMPARE(Controls(form).list->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(Controls(form).list->layoutDirection(), Qt::LeftToRight);

    QStringList items;
    for (const QAction* action : Controls(form).PopupMenu1->actions()) {
      items << action->text();
      QVERIFY(action->isEnabled());
    }
    QCOMPARE(items,
             (QStringList{"Ping", "HTTP", "Send command", "IP configuration", "", "Save list...", "Apply plan...", "",
                          "Label...", "History..."}));
    QCOMPARE(Controls(form).SaveList1->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(Controls(form).ApplyPlan1->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(Controls(form).Timer1->interval(), 5000);
    QCOMPARE(Controls(form).Timer1->timerType(), Qt::PreciseTimer);
    QVERIFY(!Controls(form).Timer1->isSingleShot());
    QVERIFY(!Controls(form).Timer1->isActive());

    // Centred when first shown; Tab walks Refresh, list, Exit, Auto refresh,
    // the web-site link, "Search on" and "Broker...".
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);
    QCOMPARE(QApplication::focusWidget(), Controls(form).Button1);
    for (QWidget* next : std::initializer_list<QWidget*>{
             Controls(form).list, Controls(form).Button2, Controls(form).autorefresh, Controls(form).Label1,
             form.findChild<QWidget*>(QStringLiteral("where")), form.findChild<QWidget*>(QStringLiteral("broker_button")),
             Controls(form).Button1}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    // "Broker..." is named, and Alt+B asks for the broker settings.
    auto* broker = form.findChild<QPushButton*>(QStringLiteral("broker_button"));
    QCOMPARE(broker->accessibleName(), QStringLiteral("Broker settings"));
    QSignalSpy asked(&form, &TForm1::brokerSettingsRequested);
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(asked.count(), 1);  // a mnemonic clicks as the mouse does, a moment later
  }

  // Widths as the standard look lays them out: a 1-pixel frame, a 14-pixel
  // scroll bar.
  void columnsShareFreeWidth_data() {
    QTest::addColumn<int>("list_width");
    QTest::addColumn<int>("stations");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("as laid out") << 720 << 3 << QList<int>{35, 50, 95, 95, 95, 95, 123, 130};
#ifdef Q_OS_WIN
    // Windows' scroll bar is 17 pixels wide.
    QTest::newRow("with a scroll bar") << 720 << 40 << QList<int>{35, 50, 95, 95, 95, 95, 106, 130};
#else
    QTest::newRow("with a scroll bar") << 720 << 40 << QList<int>{35, 50, 95, 95, 95, 95, 109, 130};
#endif
    QTest::newRow("narrow") << 530 << 3 << QList<int>{35, 50, 62, 62, 62, 62, 65, 130};
  }

  void columnsShareFreeWidth() {
    QFETCH(int, list_width);
    QFETCH(int, stations);
    QFETCH(QList<int>, widths);
    Simulator simulator({"--stations", std::to_string(stations)});
    TForm1 form;
    QVERIFY(Settle());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Controls(form).list->resize(list_width, Controls(form).list->height());
    QCoreApplication::processEvents();

    QList<int> seen;
    for (int column = 0; column < Controls(form).list->columnCount(); ++column)
      seen << Controls(form).list->columnWidth(column);
    QCOMPARE(seen, widths);
    QCOMPARE(Controls(form).list->header()->length(), Controls(form).list->viewport()->width());
    if (list_width < 720) return;

    // What the rows show fits, and so does the widest address.
    const int margins =
        2 * (Controls(form).list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Controls(form).list) + 1);
    const QFontMetrics metrics(Controls(form).list->font());
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("255.255.255.255")) + margins <= widths[2]);
    for (int row = 0; row < Controls(form).list->topLevelItemCount(); ++row) {
      for (int column = 0; column < Controls(form).list->columnCount(); ++column) {
        const QString text = Controls(form).list->topLevelItem(row)->text(column);
        QVERIFY2(metrics.horizontalAdvance(text) + margins <= widths[column],
                 qPrintable(QStringLiteral("\"%1\" in %2 pixels").arg(text).arg(widths[column])));
      }
    }
  }

  // A dialog opened by a double-click refreshes the list; the row chosen
  // before stays chosen, found again by its MAC.
  void doubleClickKeepsChosenRowAfterDialogRefresh() {
    Simulator simulator;
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
    int opened = 0;
    QObject::connect(&form, &TForm1::ipConfigurationRequested, &form, [&] {
      ++opened;
      Controls(form).Button1->click();
      QVERIFY(Settle());
    });
    DoubleClick(form, RowCentre(form, 1));
    QTRY_COMPARE(opened, 1);
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
    QCOMPARE(form.SelectedDevice(), 2);
  }

  // After a dialog has refreshed the list and closed, its row stays chosen;
  // a double-click below the rows chooses none and opens nothing.
  void doubleClickBelowRowsAfterDialogOpensNothing() {
    Simulator simulator;
    TForm1 form;
    QVERIFY(Settle());
    TForm3& dialog = *CreateDialogs(form).send_command;
    QVERIFY(Shown(form));
    QStringList opened;
    RecordDialogRequests(form, opened);
    QTest::mouseClick(Controls(form).list->viewport(), Qt::LeftButton, {}, RowCentre(form, 1));
    QVERIFY(WhileShown(
        dialog, [&] { Controls(form).Sendcommand1->trigger(); },
        [&] {
          QTest::keyClicks(Controls(dialog).command, QStringLiteral("RBT1"));
          QTest::mouseClick(Controls(dialog).Button1, Qt::LeftButton);
          QVERIFY(Settle());
        }));
    form.activateWindow();  // as the window system does once the dialog has gone
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
    QCOMPARE(form.SelectedDevice(), 2);

    Controls(form).list->setFocus(Qt::ActiveWindowFocusReason);
    DoubleClick(form, BelowRows(form));
    QTest::qWait(300);
    QCOMPARE(opened, QStringList{"send command to S002"});
    QCOMPARE(form.SelectedDevice(), 0);
  }

  void rowCommandsFollowSelectedDeviceRule_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("effect");
    QTest::newRow("double-click") << "double-click"
                                  << "IP configuration of S002";
    QTest::newRow("IP configuration") << "IP configuration"
                                      << "IP configuration of S002";
    QTest::newRow("Send command") << "Send command"
                                  << "send command to S002";
    QTest::newRow("Ping") << "Ping"
                          << "terminal: -e ping 10.0.0.102";
    QTest::newRow("HTTP") << "HTTP"
                          << "browser: http://10.0.0.102";
  }

  void rowCommandsFollowSelectedDeviceRule() {
    QFETCH(QString, command);
    QFETCH(QString, effect);
#ifdef Q_OS_WIN
    if (command == "Ping" || command == "HTTP")
      QSKIP(
          "Windows starts the system's ping.exe and the shell's handler, not a terminal or Qt's URL handler; "
          "launch_tests checks both under Wine");
#endif
    Simulator simulator;
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);

    QStringList dialogs;
    RecordDialogRequests(form, dialogs);
    const auto run = [&](int row) {
      if (command == "double-click") {
        DoubleClick(form, row < 0 ? BelowRows(form) : RowCentre(form, row));
      } else {
        // As a mouse does it: a right-click on the row, or below the rows,
        // then the item chosen from the menu that opened.
        QAction* item = command == "IP configuration" ? Controls(form).IP1
                        : command == "Send command"   ? Controls(form).Sendcommand1
                        : command == "Ping"           ? Controls(form).Ping1
                                                      : Controls(form).HTTP1;
        QVERIFY(OpenContextMenu(form, row < 0 ? BelowRows(form) : RowCentre(form, row)));
        ChooseFromMenu(form, item);
        QTRY_VERIFY(!Controls(form).PopupMenu1->isVisible());
      }
    };
    const auto effects = [&] {
      QStringList seen = dialogs;
      for (const QString& launch : Launches()) seen << "terminal: " + QString(launch).replace(u'\n', u' ');
      for (const QUrl& url : browser_.urls) seen << "browser: " + url.toString();
      return seen;
    };

    // No row selected: nothing happens.
    Controls(form).list->selectionModel()->clear();
    run(-1);
    QTest::qWait(300);
    QCOMPARE(effects(), QStringList{});

    Controls(form).list->selectionModel()->clear();
    run(1);
    QTRY_COMPARE(effects(), QStringList{effect});
    QVERIFY(Boxes().empty());
  }

  // A right-click chooses the row under the pointer and opens the menu
  // there; below the rows there is no station, so one chosen before is no
  // longer chosen, and neither the menu nor a double-click there acts on it.
  void rightAndDoubleClickOnRowsAndBelow() {
    Simulator simulator;
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QStringList opened;
    RecordDialogRequests(form, opened);
    const auto menu_at = [&](const QPoint& at) {
      QVERIFY(OpenContextMenu(form, at));
      QVERIFY((Controls(form).PopupMenu1->geometry().topLeft() - Controls(form).list->viewport()->mapToGlobal(at))
                  .manhattanLength() <= 2);
    };

    menu_at(RowCentre(form, 1));
    QCOMPARE(form.SelectedDevice(), 2);
    ChooseFromMenu(form, Controls(form).Sendcommand1);
    QTRY_COMPARE(opened, QStringList{"send command to S002"});

    QTest::mouseClick(Controls(form).list->viewport(), Qt::LeftButton, {}, RowCentre(form, 0));
    QCOMPARE(form.SelectedDevice(), 1);
    menu_at(BelowRows(form));
    QCOMPARE(form.SelectedDevice(), 0);
    ChooseFromMenu(form, Controls(form).IP1);
    QTRY_VERIFY(!Controls(form).PopupMenu1->isVisible());

    QTest::mouseClick(Controls(form).list->viewport(), Qt::LeftButton, {}, RowCentre(form, 0));
    QCOMPARE(form.SelectedDevice(), 1);
    DoubleClick(form, BelowRows(form));
    QTest::qWait(300);
    QCOMPARE(form.SelectedDevice(), 0);
    QCOMPARE(opened, QStringList{"send command to S002"});
    QVERIFY(Boxes().empty());
  }

  // The keyboard alone reaches every command of the list: the context-menu
  // key and Shift+F10 open the menu at the chosen row, with the items a
  // right-click shows; Return opens IP configuration as a double-click does.
  void keyboardReachesRowCommands() {
    Simulator simulator;
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QStringList opened;
    RecordDialogRequests(form, opened);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // from Refresh to the list
    QCOMPARE(QApplication::focusWidget(), Controls(form).list);
    QTest::keyClick(Controls(form).list, Qt::Key_Home);
    QTest::keyClick(Controls(form).list, Qt::Key_Down);
    QCOMPARE(form.SelectedDevice(), 2);

    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
      QTest::keyClick(Controls(form).list, key, modifiers);
      QTRY_VERIFY(Controls(form).PopupMenu1->isVisible());
      // At the chosen row, below it.
      const QRect row = Controls(form).list->visualItemRect(Controls(form).list->topLevelItem(1));
      const QPoint menu =
          Controls(form).list->viewport()->mapFromGlobal(Controls(form).PopupMenu1->geometry().topLeft());
      QVERIFY2(qAbs(menu.y() - row.bottom()) <= 2, qPrintable(QStringLiteral("menu at %1").arg(menu.y())));
      QTest::keyClick(Controls(form).PopupMenu1, Qt::Key_Escape);
      QTRY_VERIFY(!Controls(form).PopupMenu1->isVisible());
    }

    // Down to "Send command" and Return, as a keyboard user chooses it.
    QTest::keyClick(Controls(form).list, Qt::Key_Menu);
    QTRY_VERIFY(Controls(form).PopupMenu1->isVisible());
    for (int i = 0; i < 3; ++i) QTest::keyClick(Controls(form).PopupMenu1, Qt::Key_Down);
    QCOMPARE(Controls(form).PopupMenu1->activeAction(), Controls(form).Sendcommand1);
    QTest::keyClick(Controls(form).PopupMenu1, Qt::Key_Return);
    QTRY_COMPARE(opened, QStringList{"send command to S002"});

    QTest::keyClick(Controls(form).list, Qt::Key_Return);
    QTest::keyClick(Controls(form).list, Qt::Key_Enter);
    QCOMPARE(opened, (QStringList{"send command to S002", "IP configuration of S002", "IP configuration of S002"}));
    QVERIFY(Boxes().empty());
  }

  // Tab reaches the web-site link, and Return or Space opens it.
  void keyboardOpensWebLabel() {
#ifdef Q_OS_WIN
    QSKIP("Windows opens the address with the shell's handler, not Qt's URL handler; launch_tests checks it");
#endif
    Simulator simulator({"--stations", "0"});
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Controls(form).Label1);
    QCOMPARE(Controls(form).Label1->backgroundRole(), QPalette::Highlight);  // the focus shows
    QTest::keyClick(Controls(form).Label1, Qt::Key_Return);
    QTest::keyClick(Controls(form).Label1, Qt::Key_Space);
    const QUrl maker(QStringLiteral("http://nimbrel.example"));
    QCOMPARE(browser_.urls, (QList<QUrl>{maker, maker}));
    QTest::keyClick(Controls(form).Label1, Qt::Key_Tab);
    QVERIFY(!Controls(form).Label1->autoFillBackground());
  }

  // A screen reader finds every control that takes focus named, the list
  // as "Stations", and reads a row's findings and where it was heard.
  void screenReaderReadsWindowAndRows() {
    Simulator simulator({"--stations", "1"});
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    const auto read = AccessibleWalk(form);
    QCOMPARE(UnnamedFocusable(read), QStringList());
    const struct {
      const char* control;
      const char* name;
    } expected[] = {{"list", "Stations"},
                    {"Button1", "Refresh"},
                    {"Button2", "Exit"},
                    {"autorefresh", "Auto refresh 5s"},
                    {"Label1", "http://nimbrel.example"}};
    for (const auto& [control, name] : expected) {
      const AccessibleControl* found = AccessibleOf(read, QString::fromLatin1(control));
      QVERIFY2(found != nullptr, control);
      QCOMPARE(found->name, QString::fromLatin1(name));
    }
    // Every cell of the row reads its note: the tooltip's text.
    int cells = 0;
    const QString note = Controls(form).list->topLevelItem(0)->toolTip(0);
    QVERIFY(note.contains(QStringLiteral("Heard on ")));
    QVERIFY(note.contains(QStringLiteral("lies in no subnet of this PC's adapters")));
    for (const AccessibleControl& control : read)
      if (control.role == QStringLiteral("TreeItem") && control.description == note) ++cells;
    QCOMPARE(cells, Controls(form).list->columnCount());
  }

  // Ctrl+S saves the list as nimbrel discover --csv writes it, byte for
  // byte: the columns, the adapter and the guard against formulas. A file
  // that cannot be written gets a box naming it and the system's reason.
  void saveListWritesWhatDiscoverWrites() {
    Simulator simulator(
        {"--station", "=SUM,192.168.1.50,192.168.1.1,255.255.255.0,10.0.0.1,00.1A.2B.3C.4D.5E", "--stations", "2"});
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString target = folder.filePath(QStringLiteral("stations.csv"));
    std::vector<FileNameRequest> asked;
    SetFileNameHandler([&](const FileNameRequest& request) {
      asked.push_back(request);
      return target;
    });
    QTest::keyClick(Controls(form).list, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(asked.size(), std::size_t{1});
    QVERIFY(asked.front().purpose == FileNameRequest::Purpose::save);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY2(bytes.contains("\n'=SUM,192.168.1.50,"), bytes.constData());
#ifndef Q_OS_WIN
    if (nimbrel::test::StartedByEmulatorRunner())
      QSKIP("Under qemu-user nimbrel started through QProcess does not finish here; amd64 and Wine compare the two.");
#endif
    QProcess discover;
    discover.start(QStringLiteral(NIMBREL_CLI_PATH), {QStringLiteral("discover"), QStringLiteral("--csv")});
    QVERIFY(discover.waitForFinished(10000));
    QCOMPARE(discover.exitCode(), 0);
    QCOMPARE(bytes, discover.readAllStandardOutput());

    // A label kept by nimbrel is saved in the same column, guarded alike.
#ifdef Q_OS_WIN
    QSKIP("Under Wine nimbrel.exe and the window do not yet share one memory of the site: the Windows half of "
          "labels is still open.");
#endif
    QProcess label;
    label.start(QStringLiteral(NIMBREL_CLI_PATH),
                {QStringLiteral("label"), QStringLiteral("00.1A.2B.3C.4D.5E"), QStringLiteral("=Roof, \"north\"")});
    QVERIFY(label.waitForFinished(10000));
    QCOMPARE(label.exitCode(), 0);
    QTest::keyClick(Controls(form).list, Qt::Key_S, Qt::ControlModifier);
    QFile labelled(target);
    QVERIFY(labelled.open(QIODevice::ReadOnly));
    const QByteArray labelled_bytes = labelled.readAll();
    QVERIFY2(labelled_bytes.contains(",\"'=Roof, \"\"north\"\"\","), labelled_bytes.constData());
    discover.start(QStringLiteral(NIMBREL_CLI_PATH), {QStringLiteral("discover"), QStringLiteral("--csv")});
    QVERIFY(discover.waitForFinished(10000));
    QCOMPARE(labelled_bytes, discover.readAllStandardOutput());
    label.start(QStringLiteral(NIMBREL_CLI_PATH), {QStringLiteral("label"), QStringLiteral("00.1A.2B.3C.4D.5E"), QString()});
    QVERIFY(label.waitForFinished(10000));

    target = folder.filePath(QStringLiteral("no such folder/stations.csv"));
    QTest::keyClick(Controls(form).list, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(Boxes().size(), std::size_t{1});
    const BoxRequest& box = Boxes().front();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.caption, QStringLiteral("Save list"));
    const QString said = QStringLiteral("The list could not be saved to %1: ").arg(QDir::toNativeSeparators(target));
    QVERIFY2(box.text.startsWith(said) && box.text.size() > said.size(), qPrintable(box.text));
    SetFileNameHandler({});
  }

  void webLabelOpensMakerAddress() {
#ifdef Q_OS_WIN
    QSKIP(
        "Windows starts the system's ping.exe and the shell's handler, not a terminal or Qt's URL handler; "
        "launch_tests checks both under Wine");
#endif
    Simulator simulator({"--stations", "0"});
    TForm1 form;
    QVERIFY(Settle());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(Controls(form).Label1, Qt::LeftButton);
    QCOMPARE(browser_.urls, QList<QUrl>{QUrl(QStringLiteral("http://nimbrel.example"))});
  }

  void pingTerminalConventions_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    const QString ping = QStringLiteral("ping");
    const QString address = QStringLiteral("10.0.0.5");
    QTest::newRow("x-terminal-emulator first") << QStringList{"xterm", "gnome-terminal", "x-terminal-emulator"}
                                               << "x-terminal-emulator" << QStringList{"-e", ping, address};
    QTest::newRow("gnome-terminal") << QStringList{"xterm", "gnome-terminal"} << "gnome-terminal"
                                    << QStringList{"--", ping, address};
    QTest::newRow("konsole") << QStringList{"konsole"} << "konsole" << QStringList{"-e", ping, address};
    QTest::newRow("xfce4-terminal") << QStringList{"xfce4-terminal"} << "xfce4-terminal"
                                    << QStringList{"-x", ping, address};
    QTest::newRow("kitty") << QStringList{"kitty"} << "kitty" << QStringList{ping, address};
    QTest::newRow("xterm") << QStringList{"xterm"} << "xterm" << QStringList{"-e", ping, address};
    QTest::newRow("no terminal") << QStringList{} << QString() << QStringList{};
  }

  void pingTerminalConventions() {
#ifdef Q_OS_WIN
    QSKIP(
        "Windows starts the system's ping.exe and the shell's handler, not a terminal or Qt's URL handler; "
        "launch_tests checks both under Wine");
#endif
    QFETCH(QStringList, installed);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QTemporaryDir bin;
    for (const QString& name : installed) WriteScript(bin.filePath(name), "exit 0\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    const auto launch = nimbrel::app::PingLaunch(QStringLiteral("10.0.0.5"));
    const bool started = nimbrel::app::StartPing(QStringLiteral("10.0.0.5"));
    qputenv("PATH", path);

    QCOMPARE(started, !program.isEmpty());
    QCOMPARE(launch.has_value(), !program.isEmpty());
    if (!launch) return;
    QCOMPARE(QFileInfo(launch->program).fileName(), program);
    QCOMPARE(launch->arguments, arguments);
  }

  void autoRefresh() {
    Simulator simulator({"--stations", "1"});
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QCOMPARE(Searches(simulator), 3);  // one search, three rounds
    QList<bool> timer_running_while_listing;
    connect(Controls(form).list->model(), &QAbstractItemModel::rowsInserted, &form,
            [&] { timer_running_while_listing << Controls(form).Timer1->isActive(); });

    // Ticking starts a full interval and runs no discovery at once.
    QTest::mouseClick(Controls(form).autorefresh, Qt::LeftButton);
    QVERIFY(Controls(form).autorefresh->isChecked());
    QVERIFY(Controls(form).Timer1->isActive());
    QCOMPARE(Controls(form).Timer1->interval(), 5000);
    QVERIFY(Controls(form).Timer1->remainingTime() > 4000);
    QTest::qWait(300);
    QCOMPARE(Searches(simulator), 3);

    // A tick: timer stopped while discovering, started again afterwards.
    QVERIFY(QMetaObject::invokeMethod(Controls(form).Timer1, "timeout", Qt::DirectConnection));
    QVERIFY(Settle());
    QCOMPARE(Searches(simulator), 6);
    QCOMPARE(timer_running_while_listing, QList<bool>{false});
    QVERIFY(Controls(form).Timer1->isActive());
    QVERIFY(Controls(form).Timer1->remainingTime() > 4000);

    QTest::mouseClick(Controls(form).autorefresh, Qt::LeftButton);
    QVERIFY(!Controls(form).autorefresh->isChecked());
    QVERIFY(!Controls(form).Timer1->isActive());
    QVERIFY(Boxes().empty());
  }

  // Real ticks: the first automatic discovery a full interval after ticking,
  // the next a full interval after the previous one ended, never earlier.
  void autoRefreshFollowsRealTicks() {
    Simulator simulator({"--stations", "1"});
    TForm1 form;
    QVERIFY(Settle());
    QElapsedTimer clock;
    QList<qint64> starts;
    QList<qint64> ends;
    connect(Controls(form).Button1, &QPushButton::pressed, &form, [&] { starts << clock.elapsed(); });
    connect(&form, &TForm1::searchEnded, &form, [&] { ends << clock.elapsed(); });
    clock.start();
    Controls(form).autorefresh->click();
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, 15000);
    Controls(form).autorefresh->click();
    QVERIFY(Settle());
    QCOMPARE(Searches(simulator), 9);  // three searches of three rounds
    QVERIFY2(starts[0] >= 5000 && starts[0] < 5000 + 1000, qPrintable(QString::number(starts[0])));
    QVERIFY2(starts[1] - ends[0] >= 5000 && starts[1] - ends[0] < 5000 + 1000,
             qPrintable(QString::number(starts[1] - ends[0])));
    QVERIFY(Boxes().empty());
  }

  // Unticked while an automatic discovery's error box is open: once the box
  // closes, automatic refresh stays off.
  void untickedWhileErrorBoxOpenStaysOff() {
    Simulator simulator({"--stations", "1"});
    TForm1 form;
    QVERIFY(Settle());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(Controls(form).autorefresh, Qt::LeftButton);
    QVERIFY(Controls(form).Timer1->isActive());
    nimbrel::UdpEndpoint holder;
    holder.BindAny(nimbrel::tool_port);
    boxes_->while_open = [&form](const BoxRequest&) { QTest::mouseClick(Controls(form).autorefresh, Qt::LeftButton); };

    QVERIFY(QMetaObject::invokeMethod(Controls(form).Timer1, "timeout", Qt::DirectConnection));
    QVERIFY(Settle());

    QCOMPARE(BoxLines(Boxes()), QStringList{QStringLiteral("Error!: ") + bind_failure + " [Critical, Ok, no owner]"});
    QVERIFY(!Controls(form).autorefresh->isChecked());
    QVERIFY(!Controls(form).Timer1->isActive());
  }

  // A failed discovery touches the list no more once its error box is closed:
  // a row the user chose meanwhile stays chosen.
  void selectionKeptAfterFailedDiscovery() {
    Simulator simulator({"--stations", "3", "--oversize-after", "2"});
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 2);
    QTest::qWait(300);  // the third station's late answer finds no endpoint open
    boxes_->while_open = [&form](const BoxRequest&) { SelectRow(form, 1); };
    Controls(form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Boxes().size(), std::size_t{2});
    QCOMPARE(Boxes()[1].text, QString::fromLatin1(too_long_failure));
    QCOMPARE(RowTexts(*Controls(form).list), (QStringList{GeneratedRow(1, 1), GeneratedRow(2, 2)}));
    QCOMPARE(form.SelectedDevice(), 2);
  }

  // The window answers while a search runs: rows come while answers
  // arrive, and a posted event is handled before the search has ended.
  void answersWhileSlowStationsAnswer() {
    Simulator simulator({"--stations", "30", "--pause", "100"});
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    Controls(form).Button1->click();
    QVERIFY(form.Searching());
    // "Refresh" shows the search under way, to the eye and to a screen reader.
    QVERIFY(Controls(form).Button1->isDown());
    QVERIFY(!Controls(form).Button1->accessibleDescription().isEmpty());
    bool handled = false;
    bool searching_then = false;
    QTimer::singleShot(0, &form, [&] {
      handled = true;
      searching_then = form.Searching();
    });
    QTRY_VERIFY(handled);
    QVERIFY(searching_then);
    QTRY_VERIFY_WITH_TIMEOUT(Controls(form).list->topLevelItemCount() > 0, 5000);
    QVERIFY(form.Searching());  // rows listed before the search has ended
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 30);
    QVERIFY(!Controls(form).Button1->isDown());
    QVERIFY(Controls(form).Button1->accessibleDescription().isEmpty());
  }

  // Clicks on "Refresh" while a search runs add one search after it, however
  // many they are.
  void refreshWhileSearchingQueuesOne() {
    Simulator simulator;
    TForm1 form;
    QVERIFY(Settle());
    QCOMPARE(Searches(simulator), 3);
    for (int click = 0; click < 3; ++click) Controls(form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Searches(simulator), 9);
    QCOMPARE(Controls(form).list->topLevelItemCount(), 3);
  }

  // Closed during a search, the window lets the program end at once: the
  // port is free as soon as the window is gone.
  void closingDuringSearch() {
    Simulator simulator({"--stations", "100", "--pause", "100"});
    auto form = std::make_unique<TForm1>();
    QVERIFY(form->Searching());
    QSignalSpy closed(form.get(), &TForm1::closed);
    QVERIFY(Shown(*form));
    QTRY_VERIFY(Controls(*form).list->topLevelItemCount() > 0);
    ClickCloseBox(*form);
    QCOMPARE(closed.size(), 1);
    form.reset();
    nimbrel::UdpEndpoint endpoint;
    endpoint.BindAny(nimbrel::tool_port);
    QVERIFY(Boxes().empty());
  }

  // An automatic refresh keeps the user's row chosen, found by its MAC, the
  // keyboard in the list and the list where it was scrolled to.
  void chosenRowKeptAcrossAutomaticRefresh() {
    Simulator simulator({"--stations", "40"});
    TForm1 form;
    QVERIFY(Settle());
    QVERIFY(Shown(form));
    QTest::mouseClick(Controls(form).autorefresh, Qt::LeftButton);
    Controls(form).list->setFocus(Qt::OtherFocusReason);
    SelectRow(form, 30);
    Controls(form).list->scrollToItem(Controls(form).list->topLevelItem(30));
    const int scrolled = Controls(form).list->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    QVERIFY(QMetaObject::invokeMethod(Controls(form).Timer1, "timeout", Qt::DirectConnection));
    QVERIFY(form.Searching());
    QVERIFY(Settle());
    QCOMPARE(Searches(simulator), 6);
    QCOMPARE(form.SelectedDevice(), 31);
    QCOMPARE(Controls(form).list->verticalScrollBar()->value(), scrolled);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Controls(form).list));
    QTest::mouseClick(Controls(form).autorefresh, Qt::LeftButton);
  }

  // Exchanges never overlap: a command sent while an automatic search runs
  // goes out once that search has ended, and the discovery after it follows.
  void exchangesTakeTurns() {
    Simulator simulator({"--station", fixture_station});
    TForm1 form;
    QVERIFY(Settle());
    TForm3& dialog = *CreateDialogs(form).send_command;
    const std::size_t before = simulator.Log().size();
    SelectRow(form, 0);
    QVERIFY(WhileShown(
        dialog, [&] { Controls(form).Sendcommand1->trigger(); },
        [&] {
          QVERIFY(QMetaObject::invokeMethod(Controls(form).Timer1, "timeout", Qt::DirectConnection));
          QTest::keyClicks(Controls(dialog).command, QStringLiteral("RBT1"));
          Controls(dialog).Button1->click();
          QVERIFY(Settle());
        }));
    const auto log = simulator.WaitForLog(before + 7);
    QCOMPARE(log.size(), before + 7);
    QStringList kinds;
    for (std::size_t i = before; i < log.size(); ++i)
      kinds << (log[i].bytes == std::vector<std::uint8_t>{'S', 'R', 'C', 'H'} ? "search" : "other");
    QCOMPARE(kinds, (QStringList{"search", "search", "search", "other", "search", "search", "search"}));
    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: Successful. [NoIcon, Ok, no owner]"});
  }

  // The standard look, as when the program's style is not found: the list
  // still closes every cell with a grid line.
  void gridLinesInStandardLook() {
    QVERIFY(qApp->styleSheet().isEmpty());
    Simulator simulator({"--stations", "2"});
    TForm1 form;
    QVERIFY(Settle());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const auto& [row, column] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{1, 6}}) {
      const auto cell = DrawnCell(*Controls(form).list, row, column);
      QVERIFY(cell.right_edge != cell.inside);
      QCOMPARE(cell.bottom_edge, cell.right_edge);
    }
  }

  void exitClosesWindow() {
    Simulator simulator({"--stations", "0"});
    TForm1 form;
    QVERIFY(Settle());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Controls(form).autorefresh->click();
    QSignalSpy closed(&form, &TForm1::closed);
    QTest::mouseClick(Controls(form).Button2, Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!form.isVisible());
    QVERIFY(Boxes().empty());
  }

  void failureLeavingHandlerIsReported() {
    Simulator simulator({"--stations", "1"});
    TForm1 form;
    QVERIFY(Settle());
    SelectRow(form, 0);
    FailingDialog ip([] { throw std::runtime_error("dialog failed"); });
    FailingDialog send([] { throw 42; });
    QObject::connect(&form, &TForm1::ipConfigurationRequested, &ip, Reported(&ip, &FailingDialog::ShowModalFor));
    QObject::connect(&form, &TForm1::sendCommandRequested, &send, Reported(&send, &FailingDialog::ShowModalFor));

    Controls(form).IP1->trigger();
    Controls(form).Sendcommand1->trigger();
    // The last net, for a handler that does not report its own failure:
    // the application's event delivery. A plain object, so that no widget's
    // state is left half-changed on the way out.
    FailingObject failing;
    QEvent event(QEvent::User);
    QVERIFY(!QCoreApplication::sendEvent(&failing, &event));

    QCOMPARE(Boxes().size(), std::size_t{3});
    const QStringList texts{"dialog failed", "An unexpected error occurred.", "event handler failed"};
    for (std::size_t i = 0; i < Boxes().size(); ++i) {
      QCOMPARE(Boxes()[i].text, texts[static_cast<int>(i)]);
      QCOMPARE(Boxes()[i].caption, QStringLiteral("Nimbrel Configuration Tool"));
      QCOMPARE(Boxes()[i].icon, QMessageBox::Critical);
      QCOMPARE(Boxes()[i].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // The program goes on.
    Controls(form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Controls(form).list->topLevelItemCount(), 1);
  }

  // The real box, not the recorder: no owner, and the main window stays
  // usable while it waits.
  void errorBoxHasNoOwner() {
    boxes_.reset();
    Simulator simulator({"--stations", "0"});
    TForm1 form;
    QVERIFY(Settle());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    struct Seen {
      bool found = false;
      QString caption, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      int buttons = 0;
      bool owned = true, main_window_usable = false;
    } seen;
    QTimer::singleShot(0, &form, [&] {
      QMessageBox* box = VisibleBox();
      if (box == nullptr) return;
      seen = {true,
              box->windowTitle(),
              box->text(),
              box->icon(),
              static_cast<int>(box->buttons().size()),
              box->parentWidget() != nullptr,
              form.isEnabled() && QApplication::activeModalWidget() == nullptr};
      box->button(QMessageBox::Ok)->click();
    });
    TForm1::ShowError(QStringLiteral("Socket Error # 10065\nNo route to host."));
    QVERIFY(seen.found);
    QCOMPARE(seen.caption, QStringLiteral("Error!"));
    QCOMPARE(seen.text, QStringLiteral("Socket Error # 10065\nNo route to host."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(!seen.owned);
    QVERIFY(seen.main_window_usable);
  }
};

NIMBREL_APP_TEST_MAIN(Form1Tests)

#include "form1_tests.moc"
