// The main window's memory of the site: its searches remembered, the label
// column shared with nimbrel both ways, the marks of new and changed
// stations, "Label..." (F2) and "History..." by keyboard, label text shown
// as plain text, and the history saved as CSV.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "Unit1.h"
#include "Unit2.h"
#include "app_test_support.h"
#include "file_names.h"
#include "history_form.h"
#include "label_dialog.h"
#include "private_network.h"
#include "simulator.h"
#include "site_memory.h"
#include "startup.h"

using namespace nimbrel::app;
using namespace nimbrel::app::test;
using nimbrel::test::Simulator;

namespace {

constexpr int label_column = 7;
const char* const mac_text = "00.1A.2B.3C.4D.5E";

// On the PC's own subnet, so that no finding marks it.
std::string StationAt(const char* ip) {
  return std::string("ROOF,") + ip + ",192.168.1.1,255.255.255.0,192.168.1.1," + mac_text;
}

// Runs nimbrel with the window's memory; its standard output.
QByteArray Nimbrel(const QStringList& arguments) {
  QProcess nimbrel;
  nimbrel.start(QStringLiteral(NIMBREL_CLI_PATH), arguments);
  // A minute: nimbrel may run under an emulator on a loaded machine.
  if (!nimbrel.waitForFinished(60000) || nimbrel.exitCode() != 0) return "nimbrel failed: " + nimbrel.readAllStandardError();
  return nimbrel.readAllStandardOutput();
}

}  // namespace

class MemoryWindowTests : public FormTest {
  Q_OBJECT

  QTemporaryDir folder_;

 private slots:
  void initTestCase() { FormTest::initTestCase(); }

  // Each test a memory of its own, shared with the nimbrel it starts.
  void init() {
    FormTest::init();
    const QString file = folder_.filePath(QStringLiteral("%1.sqlite3").arg(QTest::currentTestFunction()));
    qputenv("NIMBREL_STORE", file.toUtf8());
    ChooseSiteMemoryFile(std::filesystem::path(file.toStdString()));
  }

  void newThenChangedElsewhereAreMarked() {
    TForm1* form = nullptr;
    {
      Simulator simulator({"--station", StationAt("192.168.1.57"), "--stations", "0"});
      form = new TForm1;
      QSignalSpy remembered(form, &TForm1::searchRemembered);
      QVERIFY(remembered.wait(30000));
      QTreeWidget& list = *form->findChild<QTreeWidget*>(QStringLiteral("list"));
      QCOMPARE(list.topLevelItemCount(), 1);
      for (int r = 0; r < 1; ++r) {
        const QTreeWidgetItem& row = *list.topLevelItem(r);
        QVERIFY(!row.icon(0).isNull());
        QVERIFY2(row.toolTip(0).startsWith(QStringLiteral("New since ")), qPrintable(row.toolTip(0)));
        QCOMPARE(row.data(label_column, Qt::AccessibleDescriptionRole).toString(), row.toolTip(0));
      }
      // Heard again as before: nothing to mark.
      form->Refresh();
      QVERIFY(remembered.wait(30000));
      QVERIFY(list.topLevelItem(0)->icon(0).isNull());
      QVERIFY2(!list.topLevelItem(0)->toolTip(0).contains(QStringLiteral("New since")),
               qPrintable(list.topLevelItem(0)->toolTip(0)));
    }
    Simulator moved({"--station", StationAt("192.168.1.59"), "--stations", "0"});
    QSignalSpy remembered(form, &TForm1::searchRemembered);
    form->Refresh();
    QVERIFY(remembered.wait(30000));
    QTreeWidget& list = *form->findChild<QTreeWidget*>(QStringLiteral("list"));
    const QTreeWidgetItem& row = *list.topLevelItem(0);
    QCOMPARE(row.text(2), QStringLiteral("192.168.1.59"));
    QVERIFY(!row.icon(0).isNull());
    QVERIFY2(row.toolTip(0).startsWith(QStringLiteral("Address was 192.168.1.57 until ")) &&
                 row.toolTip(0).contains(QStringLiteral("(changed elsewhere)")),
             qPrintable(row.toolTip(0)));
    QCOMPARE(row.data(0, Qt::AccessibleDescriptionRole).toString(), row.toolTip(0));
    delete form;
  }

  // A file that is no store is told once, in a box, and kept; the stations
  // are listed all the same, search after search.
  void damagedMemoryToldOnceStationsListed() {
    const QString file = QString::fromLocal8Bit(qgetenv("NIMBREL_STORE"));
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    Simulator simulator({"--station", StationAt("192.168.1.57"), "--stations", "1"});
    TForm1 form;
    QSignalSpy remembered(&form, &TForm1::searchRemembered);
    QVERIFY(remembered.wait(30000));
    form.Refresh();
    QVERIFY(remembered.wait(30000));
    QCOMPARE(form.findChild<QTreeWidget*>(QStringLiteral("list"))->topLevelItemCount(), 2);
    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes().front().caption, QStringLiteral("Memory of the site"));
    QCOMPARE(Boxes().front().icon, QMessageBox::Warning);
    QVERIFY2(Boxes().front().text.contains(QStringLiteral("The stations are still listed")), qPrintable(Boxes().front().text));
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    QCOMPARE(damaged.readAll(), QByteArray(4096, 'x'));
  }

  // A request sent from the IP configuration dialog is remembered before the
  // search that follows it: the change is this PC's.
  void configurationFromDialogIsChangedHere() {
    Simulator simulator({"--station", StationAt("192.168.1.57"), "--stations", "0"});
    TForm1 form;
    TForm2& dialog = *CreateDialogs(form).ip_configuration;
    QSignalSpy remembered(&form, &TForm1::searchRemembered);
    QVERIFY(remembered.wait(30000));
    SelectRow(form, 0);
    dialog.cur_device = form.SelectedStation();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Controls(dialog).lip->setText(QStringLiteral("192.168.1.77"));
    Controls(dialog).Button1->click();
    QVERIFY(remembered.wait(30000));
    const QTreeWidgetItem& row = *form.findChild<QTreeWidget*>(QStringLiteral("list"))->topLevelItem(0);
    QCOMPARE(row.text(2), QStringLiteral("192.168.1.77"));
    QVERIFY2(row.toolTip(0).startsWith(QStringLiteral("Address was 192.168.1.57 until ")) &&
                 row.toolTip(0).contains(QStringLiteral("(changed here)")),
             qPrintable(row.toolTip(0)));
    QCOMPARE(BoxLines(Boxes()), QStringList{QStringLiteral("Configure: Successful. [NoIcon, Ok, no owner]")});
  }

  // nimbrel's label shows in the window; F2's label shows in nimbrel, as
  // plain text however it reads.
  void labelsSharedWithNimbrelByKeyboard() {
#ifndef Q_OS_WIN
    if (nimbrel::test::StartedByEmulatorRunner())
      QSKIP("Under qemu-user nimbrel started through QProcess does not finish here; amd64 and Wine run this.");
#endif
    Simulator simulator({"--station", StationAt("192.168.1.57"), "--stations", "0"});
    const QString hostile = QStringLiteral("<b>Roof</b> north &amp;");
    QVERIFY(Nimbrel({QStringLiteral("label"), QString::fromUtf8(mac_text), hostile}).contains("kept"));
    TForm1 form;
    CreateDialogs(form);
    QSignalSpy remembered(&form, &TForm1::searchRemembered);
    QVERIFY(remembered.wait(30000));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeWidget& list = *form.findChild<QTreeWidget*>(QStringLiteral("list"));
    QCOMPARE(list.topLevelItem(0)->text(label_column), hostile);

    SelectRow(form, 0);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F2);
    auto* dialog = form.findChild<LabelDialog*>();
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->Text().text(), hostile);
    for (QLabel* label : dialog->findChildren<QLabel*>()) QCOMPARE(label->textFormat(), Qt::PlainText);
    const QString typed = QStringLiteral("=Mast <i>east</i>");
    dialog->Text().setText(typed);
    QSignalSpy kept(&form, &TForm1::labelKept);
    QTest::keyClick(&dialog->Text(), Qt::Key_Return);
    QCOMPARE(kept.count(), 1);
    QCOMPARE(list.topLevelItem(0)->text(label_column), typed);
    QTRY_VERIFY(form.findChild<LabelDialog*>() == nullptr);

    const QByteArray csv = Nimbrel({QStringLiteral("discover"), QStringLiteral("--csv")});
    QVERIFY2(csv.contains("'=Mast <i>east</i>"), csv.constData());

    // A label longer than nimbrel takes is refused in a box, and nothing kept.
    form.activateWindow();  // the offscreen platform gives it back to no window
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    SelectRow(form, 0);
    QTest::keyClick(&list, Qt::Key_F2);
    dialog = form.findChild<LabelDialog*>();
    QVERIFY(dialog != nullptr);
    dialog->Text().setText(QString(300, u'x'));
    QTest::keyClick(&dialog->Text(), Qt::Key_Return);
    QCOMPARE(Boxes().size(), std::size_t{1});
    QVERIFY(Boxes().front().text.startsWith(QStringLiteral("The label cannot be kept")));
    QCOMPARE(kept.count(), 1);
    dialog->reject();
  }

  void historyByKeyboardSavedAsCsv() {
#ifndef Q_OS_WIN
    if (nimbrel::test::StartedByEmulatorRunner())
      QSKIP("Under qemu-user nimbrel started through QProcess does not finish here; amd64 and Wine run this.");
#endif
    Simulator simulator({"--station", StationAt("192.168.1.57"), "--stations", "0"});
    QVERIFY(Nimbrel({QStringLiteral("label"), QString::fromUtf8(mac_text), QStringLiteral("=cmd|' /C calc'!A0")})
                .contains("kept"));
    TForm1 form;
    CreateDialogs(form);
    QSignalSpy remembered(&form, &TForm1::searchRemembered);
    QVERIFY(remembered.wait(30000));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(&form, Qt::Key_H, Qt::ControlModifier);
    auto* history = form.findChild<HistoryForm*>();
    QVERIFY(history != nullptr);
    QTRY_VERIFY(history->isVisible());
    history->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), history);
    QCOMPARE(history->List().accessibleName(), QStringLiteral("Stations ever heard"));
    QVERIFY(history->List().isSortingEnabled());
    QCOMPARE(history->List().topLevelItemCount(), 1);
    const QTreeWidgetItem& row = *history->List().topLevelItem(0);
    QCOMPARE(row.text(history_mac), QString::fromUtf8(mac_text));
    QCOMPARE(row.text(history_state), QStringLiteral("Here"));
    QVERIFY(row.childCount() >= 1);

    const QString target = folder_.filePath(QStringLiteral("history.csv"));
    SetFileNameHandler([&](const FileNameRequest&) { return target; });
    QTest::keyClick(history, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(QFile::exists(target));  // a button's shortcut clicks it as it is drawn pressed
    SetFileNameHandler({});
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));
    const QByteArray bytes = saved.readAll();
    QVERIFY2(bytes.startsWith("MAC,Label,Last seen,Here or gone,Time,Event\n"), bytes.constData());
    // The label guarded as the saved list guards it.
    QVERIFY2(bytes.contains(QByteArray(mac_text) + ",\"'=cmd|' /C calc'!A0\",") ||
                 bytes.contains(QByteArray(mac_text) + ",'=cmd|' /C calc'!A0,"),
             bytes.constData());
    QVERIFY(Boxes().empty());
  }
};

NIMBREL_APP_TEST_MAIN(MemoryWindowTests)
#include "memory_window_tests.moc"
