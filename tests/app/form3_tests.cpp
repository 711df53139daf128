// The send command dialog against simulated stations: what reaches the wire,
// the length rule, the refresh afterwards, and the ways it closes.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "Unit3.h"
#include "app_test_support.h"
#include "application.h"
#include "core/protocol/device.h"
#include "core/net/exchange.h"
#include "core/net/udp_endpoint.h"
#include "simulator.h"
#include "startup.h"

using namespace nimbrel::app;
using namespace nimbrel::app::test;
using nimbrel::test::FromHex;
using nimbrel::test::LoggedDatagram;
using nimbrel::test::Simulator;

namespace {

constexpr const char* station_a = nimbrel::test::abc1_station;
// The fields run name, address, gateway, mask, a fourth address, then MAC, while its announcement
// tail below puts gateway first, then mask, then address, then MAC.
constexpr const char* station_b = "XYZ9,10.20.30.40,10.20.30.1,255.255.0.0,10.20.0.53,02.00.00.AA.BB.CC";
// Bytes 4 to 21 of each station's announcement: gateway, mask, address, MAC.
constexpr const char* station_a_tail = "c0a80101ffffff00c0a80132001a2b3c4d5e";
constexpr const char* station_b_tail = "0a141e01ffff00000a141e28020000aabbcc";

// What the stations received that is not a search request.
std::vector<LoggedDatagram> Commands(const Simulator& simulator) {
  // Keeps the log's order and drops only datagrams whose bytes equal the search request exactly,
  // so a command that merely starts with those bytes would still count.
  std::vector<LoggedDatagram> commands;
  for (LoggedDatagram& datagram : simulator.Log())
    if (datagram.bytes != FromHex("53524348")) commands.push_back(std::move(datagram));
  return commands;
}

// Types the text key by key, as a keyboard with those characters would.
void Type(QWidget* widget, const QString& text) {
  for (const QChar character : text) {
    // The key code comes from the upper-case form, while the event text keeps the character
    // itself, so lower case and characters no key names, such as U+0416, still arrive as typed.
    const auto key = static_cast<Qt::Key>(character.toUpper().unicode());
    QTest::sendKeyEvent(QTest::Press, widget, key, QString(character), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, key, QString(character), Qt::NoModifier);
  }
}

// Opens the dialog as the main window's "Send command" does for `row`, runs
// `inside` while it is open, then closes it with its close box if it is
// still open. Returns whether the dialog opened at all.
bool OpenAndRun(TForm1& form, TForm3& dialog, int row, const std::function<void()>& inside) {
  return WhileShown(
      dialog,
      [&] {
        // The row is selected before the action fires, because the action acts on whatever row the
        // main window has selected.
        SelectRow(form, row);
        Controls(form).Sendcommand1->trigger();
      },
      inside);
}

}  // namespace

// Each test builds its own simulator and main window, so the stations and the list start fresh
// every time, and message boxes are read back through Boxes().
class Form3Tests : public FormTest {
  Q_OBJECT

 private slots:
  void layout() {
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Send command"));
    // Equal minimum and maximum sizes fix the dialog at 262 by 66, so it cannot be resized.
    QCOMPARE(dialog->size(), QSize(262, 66));
    QCOMPARE(dialog->minimumSize(), QSize(262, 66));
    QCOMPARE(dialog->maximumSize(), QSize(262, 66));
    const Qt::WindowFlags flags = dialog->windowFlags();
    // Only the Tool type with a close box is allowed, with no minimize or maximize buttons.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(dialog->font().pixelSize(), 11);

    QCOMPARE(Controls(*dialog).Label1->pos(), QPoint(16, 32));
    // The label may grow with the font, but its right edge must stay left of the box at x 80, so
    // from x 16 it has at most 64 pixels.
    QVERIFY(Controls(*dialog).Label1->width() >= 51);
    QVERIFY(Controls(*dialog).Label1->geometry().right() < Controls(*dialog).command->x());
    QCOMPARE(Controls(*dialog).Label1->height(), 13);
    QCOMPARE(Controls(*dialog).Label1->text(), QStringLiteral("Command:"));
    QCOMPARE(Controls(*dialog).command->geometry(), QRect(80, 24, 81, 21));
    // The four-character limit here is the length rule that the paste, too-short and wire tests
    // below rely on.
    QCOMPARE(Controls(*dialog).command->maxLength(), 4);
    QCOMPARE(Controls(*dialog).Button1->geometry(), QRect(179, 22, 75, 25));
    QCOMPARE(Controls(*dialog).Button1->text(), QStringLiteral("Send"));
    // Send must be neither default nor auto-default, otherwise Enter in the box would press it;
    // enterDoesNotSendEscapeAndCloseBoxClose checks that behaviour.
    QVERIFY(!Controls(*dialog).Button1->isDefault());
    QVERIFY(!Controls(*dialog).Button1->autoDefault());
    // The texts fit their controls in the font the dialog ended up with.
    for (const QWidget* control :
         std::initializer_list<const QWidget*>{Controls(*dialog).Label1, Controls(*dialog).Button1}) {
      // The loop holds plain widget pointers, so the text is fetched again from whichever of the
      // two controls this pass is on.
      const QString text =
          control == Controls(*dialog).Label1 ? Controls(*dialog).Label1->text() : Controls(*dialog).Button1->text();
      // The text is measured in the control's own font and compared with its contents width, and a
      // failure names the font family actually used.
      const int advance = QFontMetrics(control->font()).horizontalAdvance(text);
      QVERIFY2(advance <= control->contentsRect().width(), qPrintable(QStringLiteral("\"%1\" needs %2 pixels in %3")
                                                                          .arg(text)
                                                                          .arg(advance)
                                                                          .arg(QFontInfo(control->font()).family())));
    }

    // Opened: centred on the screen, focus in the box, Tab on to Send.
    form.show();
    // The main window has to be exposed first, so the dialog opens over a real window and focus
    // can move into it.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QRect frame;
    QRect screen;
    QWidget* focus_on_open = nullptr;
    QWidget* focus_after_tab = nullptr;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      frame = dialog->frameGeometry();
      screen = dialog->screen()->availableGeometry();
      (void)QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000);
      focus_on_open = QApplication::focusWidget();
      QTest::keyClick(Controls(*dialog).command, Qt::Key_Tab);
      focus_after_tab = QApplication::focusWidget();
    }));
    // A tolerance of one pixel absorbs the rounding when QRect::center halves an odd width or
    // height.
    QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
    QCOMPARE(focus_on_open, Controls(*dialog).command);
    QCOMPARE(focus_after_tab, Controls(*dialog).Button1);
  }

  void sendsCommandToStation_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command_hex");
    QTest::newRow("letters as typed") << "ABCD"
                                      << "41424344";
    QTest::newRow("lower case and blanks") << "a b "
                                           << "61206220";
    // U+0416 keeps only its low byte 0x16, and XYZ follows as 58 59 5a, so the wire gets 1658595a.
    QTest::newRow("above U+00FF: low 8 bits") << QString(QChar(0x0416)) + "XYZ"
                                              << "1658595a";
  }

  // No station answers a command: "Successful." all the same, a discovery,
  // and the dialog closes.
  void sendsCommandToStation() {
    QFETCH(QString, typed);
    QFETCH(QString, command_hex);
    // station_b is announced first and station_a second, so row 1 in the list is ABC1.
    Simulator stations({"--station", station_b, "--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    QCOMPARE(Controls(form).list->topLevelItemCount(), 2);
    bool closed_by_send = false;

    QVERIFY(OpenAndRun(form, *dialog, 1, [&] {
      Type(Controls(*dialog).command, typed);
      QCOMPARE(Controls(*dialog).command->text(), typed);
      QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
      QVERIFY(Settle());
      closed_by_send = !dialog->isVisible();
    }));
    QVERIFY(closed_by_send);
    // The dialog keeps the record it was opened for; row 1 corresponds to device index 2, the same
    // index SelectedDevice reports afterwards.
    QVERIFY(dialog->cur_device && dialog->cur_device->record == form.Listed().devices[2]);

    // A search in three rounds, the command once, the refresh after the box.
    const auto received = stations.WaitForLog(7);
    // Seven datagrams are three search rounds at start-up, the command at index 3, and three more
    // rounds for the refresh after the box.
    QCOMPARE(received.size(), std::size_t{7});
    for (const std::size_t search : {0, 1, 2, 4, 5, 6}) QCOMPARE(received[search].bytes, FromHex("53524348"));
    // The command's bytes come first and station_a's 18 tail bytes follow, so four typed
    // characters make a 22-byte datagram.
    QCOMPARE(received[3].bytes, FromHex(command_hex.toStdString() + station_a_tail));
    QCOMPARE(QString::fromStdString(received[3].from), QStringLiteral("192.168.1.10:8444"));
    // The simulator's state must list exactly one command for the station, in the same hex as on
    // the wire.
    QVERIFY(QString::fromStdString(stations.State()).contains("\"commands\":[\"" + command_hex + "\"]"));

    // The success box carries the caption Configure and has no owner window.
    QCOMPARE(BoxLines(Boxes()), QStringList{"Configure: Successful. [NoIcon, Ok, no owner]"});
    QCOMPARE(Controls(form).list->topLevelItemCount(), 2);
    // After the refresh the list still has two rows, and the same station is chosen again.
    QCOMPARE(form.SelectedDevice(), 2);  // the station chosen before, found again
  }

  void fifthCharacterRefused() {
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    QString typed;
    QString pasted;
    QString pasted_after_three;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      // The fifth key is refused by maxLength, so only ABCD remains.
      QTest::keyClicks(Controls(*dialog).command, QStringLiteral("ABCDE"));
      typed = Controls(*dialog).command->text();
      Controls(*dialog).command->clear();
      QApplication::clipboard()->setText(QStringLiteral("WXYZQ"));
      QTest::keyClick(Controls(*dialog).command, Qt::Key_V, Qt::ControlModifier);
      pasted = Controls(*dialog).command->text();
      Controls(*dialog).command->setText(QStringLiteral("ABC"));
      // setText leaves the cursor after ABC, so only one more character fits and the paste keeps
      // just its first, W.
      QTest::keyClick(Controls(*dialog).command, Qt::Key_V, Qt::ControlModifier);
      pasted_after_three = Controls(*dialog).command->text();
    }));
    QCOMPARE(typed, QStringLiteral("ABCD"));
    QCOMPARE(pasted, QStringLiteral("WXYZ"));
    QCOMPARE(pasted_after_three, QStringLiteral("ABCW"));
    // Send was never clicked, so nothing but the start-up search may have reached a station.
    QVERIFY(Commands(stations).empty());
  }

  void tooShortSendsNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("three characters") << "ABC";
  }

  void tooShortSendsNothing() {
    QFETCH(QString, typed);
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    bool open_after = false;
    QString text_after;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      // setText goes around typing, so the length rule is checked at Send itself: zero and three
      // characters are both short of four.
      Controls(*dialog).command->setText(typed);
      QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
      QVERIFY(Settle());
      open_after = dialog->isVisible();
      text_after = Controls(*dialog).command->text();
    }));
    QVERIFY(open_after);
    QCOMPARE(text_after, typed);
    // The refusal box uses the application's name as its caption and is application modal, unlike
    // the ownerless success box.
    QCOMPARE(
        BoxLines(Boxes()),
        QStringList{"Nimbrel Configuration Tool: Command Length of 4 characters! [NoIcon, Ok, application modal]"});
    // The wait gives any stray datagram time to arrive before the log is counted.
    QTest::qWait(300);
    QCOMPARE(stations.Log().size(), std::size_t{3});  // the start-up search only, its three rounds
  }

  // Auto refresh rebuilds the list while the dialog is open and chooses the
  // station chosen before in its new row; the command still goes to the
  // station the dialog was opened for.
  void reachesItsStationAfterAutomaticRefresh() {
    // A then B are announced here, so XYZ9 starts on row 1, which the next check confirms.
    auto first = std::make_unique<Simulator>(std::vector<std::string>{"--station", station_a, "--station", station_b});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    QCOMPARE(Controls(form).list->topLevelItem(1)->text(1), QStringLiteral("XYZ9"));
    Controls(form).autorefresh->click();
    std::unique_ptr<Simulator> second;
    QStringList rows_while_open;
    int chosen_while_open = 0;

    QVERIFY(OpenAndRun(form, *dialog, 1, [&] {
      // Destroying the first simulator and starting one with the order reversed moves XYZ9 to row
      // 0 on the next refresh.
      first.reset();
      second = std::make_unique<Simulator>(std::vector<std::string>{"--station", station_b, "--station", station_a});
      // Invoking the timer's timeout directly runs the automatic refresh now instead of waiting
      // for its interval.
      QMetaObject::invokeMethod(Controls(form).Timer1, "timeout", Qt::DirectConnection);
      QVERIFY(Settle());
      rows_while_open = RowTexts(*Controls(form).list);
      chosen_while_open = form.SelectedDevice();
      QTest::keyClicks(Controls(*dialog).command, QStringLiteral("RBT1"));
      QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
      QVERIFY(Settle());
    }));
    // Clicking the toggle again turns automatic refresh off before the second simulator is
    // inspected.
    Controls(form).autorefresh->click();
    QCOMPARE(rows_while_open.size(), 2);
    QVERIFY(rows_while_open[0].contains(QStringLiteral("XYZ9")));
    // Index 1 is row 0, where XYZ9 now stands, so the selection followed the station and not the
    // row number.
    QCOMPARE(chosen_while_open, 1);

    const auto commands = Commands(*second);
    QCOMPARE(commands.size(), std::size_t{1});
    // RBT1 goes out with XYZ9's own tail, not with that of ABC1, which now holds row 1.
    QCOMPARE(commands[0].bytes, FromHex(std::string("52425431") + station_b_tail));
    const QString state = QString::fromStdString(second->State());
    QVERIFY(state.contains(QStringLiteral("\"id\":\"XYZ9\"")));
    // The state holds one line per station, in the order the simulator was given them, so XYZ9
    // comes first.
    const QStringList lines = state.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].contains(QStringLiteral("\"commands\":[\"52425431\"]")));  // XYZ9
    QVERIFY(lines[1].contains(QStringLiteral("\"commands\":[]")));              // ABC1
    // Only one box may appear, the success box, with no refusal or failure box.
    QCOMPARE(Boxes().size(), std::size_t{1});
    QCOMPARE(Boxes()[0].text, QStringLiteral("Successful."));
  }

  // An automatic refresh while the dialog is open lists its station with new
  // settings: "Send" carries those. When the station is no longer listed, it
  // carries what the dialog was opened with.
  void sendsSettingsListedAtSend_data() {
    QTest::addColumn<QStringList>("listed_while_open");
    QTest::addColumn<QString>("settings_hex");  // gateway, mask, address
    QTest::newRow("same MAC, new settings")
        << QStringList{"--station", station_b, "--station",
                       "ABC1,172.16.0.9,172.16.0.1,255.255.0.0,10.0.0.1,00.1A.2B.3C.4D.5E"}
        << "ac100001ffff0000ac100009";
    // These are the first 24 hex digits of station_a_tail, the settings the dialog was opened
    // with.
    QTest::newRow("station gone") << QStringList{"--station", station_b} << "c0a80101ffffff00c0a80132";
  }

  void sendsSettingsListedAtSend() {
    QFETCH(QStringList, listed_while_open);
    QFETCH(QString, settings_hex);
    auto first = std::make_unique<Simulator>(std::vector<std::string>{"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    Controls(form).autorefresh->click();
    std::unique_ptr<Simulator> second;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      first.reset();
      // The second simulator gets only the stations this row lists, so in the second row ABC1
      // vanishes from the refresh.
      second = std::make_unique<Simulator>(Words(listed_while_open));
      QMetaObject::invokeMethod(Controls(form).Timer1, "timeout", Qt::DirectConnection);
      QVERIFY(Settle());
      QTest::keyClicks(Controls(*dialog).command, QStringLiteral("RBT1"));
      QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
      QVERIFY(Settle());
    }));
    Controls(form).autorefresh->click();
    const auto commands = Commands(*second);
    QCOMPARE(commands.size(), std::size_t{1});
    // The MAC 001a2b3c4d5e, taken from station_a_tail, ends the command in both rows; only the
    // settings before it change.
    QCOMPARE(commands[0].bytes, FromHex("52425431" + settings_hex.toStdString() + "001a2b3c4d5e"));
  }

  void reopeningShowsLastCommand() {
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      // A full send closes the dialog, so the second open below starts from a closed dialog.
      QTest::keyClicks(Controls(*dialog).command, QStringLiteral("STAT"));
      QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
      QVERIFY(Settle());
    }));
    QString shown;
    QWidget* focus = nullptr;
    QString typed_over;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      shown = Controls(*dialog).command->text();
      // The dialog may show before the window system activates it.
      (void)QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000);
      focus = QApplication::focusWidget();
      QTest::keyClicks(Controls(*dialog).command, QStringLiteral("RSET"));  // replaces the selected text
      typed_over = Controls(*dialog).command->text();
    }));
    // The box shows the last sent command, with focus in the box, and typing replaces it
    // completely.
    QCOMPARE(shown, QStringLiteral("STAT"));
    QCOMPARE(focus, Controls(*dialog).command);
    QCOMPARE(typed_over, QStringLiteral("RSET"));
  }

  // Enter does not send; Escape closes as the close box does, and neither
  // sends anything.
  void enterDoesNotSendEscapeAndCloseBoxClose() {
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    // Each pass opens the dialog afresh, the first closing it by Escape and the second by its
    // close box.
    for (const bool by_escape : {true, false}) {
      bool open_after_enter = false;
      QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
        QTest::keyClicks(Controls(*dialog).command, QStringLiteral("ABCD"));
        QTest::keyClick(Controls(*dialog).command, Qt::Key_Return);
        // Both Return and keypad Enter are pressed, and the dialog must still be open after both.
        QTest::keyClick(Controls(*dialog).command, Qt::Key_Enter);
        open_after_enter = dialog->isVisible();
        if (by_escape)
          QTest::keyClick(Controls(*dialog).command, Qt::Key_Escape);
        else
          ClickCloseBox(*dialog);
      }));
      QVERIFY(open_after_enter);
      QVERIFY(!dialog->isVisible());
    }
    QTest::qWait(300);
    // Three datagrams are the start-up search alone, so neither close ran a command or a refresh.
    QCOMPARE(stations.Log().size(), std::size_t{3});  // no command, no further discovery
    QVERIFY(Boxes().empty());
  }

  void exchangeFailureLeavesDialogOpen() {
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    nimbrel::UdpEndpoint holder;
    bool open_after = false;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      // Binding the tool's port only after start-up discovery lets the list fill first, while the
      // exchange behind Send then cannot bind its socket.
      holder.BindAny(nimbrel::tool_port);
      QTest::keyClicks(Controls(*dialog).command, QStringLiteral("ABCD"));
      QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
      QVERIFY(Settle());
      open_after = dialog->isVisible();
    }));
    QVERIFY(open_after);
    // The failure shows as a critical, application-modal box, and the dialog stays open for
    // another try.
    QCOMPARE(BoxLines(Boxes()), QStringList{"Nimbrel Configuration Tool: Could not bind socket. Address and port are "
                                            "already in use. [Critical, Ok, application modal]"});
    QTest::qWait(300);
    // The failed bind means no datagram beyond the start-up search was sent.
    QCOMPARE(stations.Log().size(), std::size_t{3});
  }

  // The real boxes: "Successful." has no owner and must still take a click
  // while the dialog is open, or nobody could ever close it.
  void successBoxTakesClicksWhileDialogOpen() {
    // Resetting boxes_ before the form exists makes this test see real message box windows that
    // VisibleBox can find and click.
    boxes_.reset();
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    struct {
      bool found = false;
      QString caption, text, read_name, read_text;
      // owned starts true, so the no-owner check can only pass once a real box was seen without a
      // parent.
      bool owned = true, closed_by_click = false;
    } seen;
    bool closed_by_send = false;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] {
      QTest::keyClicks(Controls(*dialog).command, QStringLiteral("ABCD"));
      // The box comes once the command has gone out.
      QTimer look;
      // The timer is started before the Send click, so it can inspect the box from the event loop
      // while that click is still being handled.
      look.setInterval(10);
      QObject::connect(&look, &QTimer::timeout, dialog, [&] {
        QMessageBox* box = VisibleBox();
        if (box == nullptr) return;
        // Stopping first keeps later ticks, which may fire while the window is awaited below, from
        // handling the same box twice.
        look.stop();
        seen.found = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.owned = box->parentWidget() != nullptr;
        // The first entry of the walk is the box itself, whose name and description a screen
        // reader announces.
        const auto read = AccessibleWalk(*box);
        seen.read_name = read.front().name;
        seen.read_text = read.front().description;
        if (QTest::qWaitForWindowExposed(box)) QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        seen.closed_by_click = !box->isVisible();
        if (box->isVisible()) box->done(QMessageBox::Ok);  // blocked: free the test
      });
      look.start();
      QTest::mouseClick(Controls(*dialog).Button1, Qt::LeftButton);
      QVERIFY(Settle());
      closed_by_send = !dialog->isVisible();
    }));
    QVERIFY(seen.found);
    QCOMPARE(seen.caption, QStringLiteral("Configure"));
    QCOMPARE(seen.text, QStringLiteral("Successful."));
    // A screen reader reads the box with its text.
    QCOMPARE(seen.read_name, QStringLiteral("Configure"));
    QCOMPARE(seen.read_text, QStringLiteral("Successful."));
    QVERIFY(!seen.owned);
    QVERIFY(seen.closed_by_click);
    QVERIFY(closed_by_send);
  }

  // A screen reader finds every control that takes focus named; the box is
  // named by its label.
  void screenReaderNames() {
    Simulator stations({"--station", station_a});
    TForm1 form;
    QVERIFY(Settle());
    TForm3* dialog = CreateDialogs(form).send_command;
    std::vector<AccessibleControl> read;
    QVERIFY(OpenAndRun(form, *dialog, 0, [&] { read = AccessibleWalk(*dialog); }));
    // An empty list means every control that takes focus has a name.
    QCOMPARE(UnnamedFocusable(read), QStringList());
    // Controls are looked up by object name; the command box takes its name from the label
    // Command:.
    const AccessibleControl* command = AccessibleOf(read, QStringLiteral("command"));
    QVERIFY(command != nullptr);
    QCOMPARE(command->name, QStringLiteral("Command:"));
    QCOMPARE(AccessibleOf(read, QStringLiteral("Button1"))->name, QStringLiteral("Send"));
  }

  // Last: start-up gives the whole process its style.
  void startUpCreatesItHidden() {
    // One simulated station is enough, because the test only needs start-up to run its discovery.
    Simulator stations({"--stations", "1"});
    // Start-up builds the real main window from the running Application, the way the program does.
    const auto form = nimbrel::app::StartUp(*static_cast<nimbrel::app::Application*>(qApp));
    TForm3* dialog = form->findChild<TForm3*>();
    QVERIFY(dialog != nullptr);
    // The dialog is a child of the main window, created hidden and holding no device until it is
    // first opened.
    QCOMPARE(dialog->parentWidget(), form.get());
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->cur_device);
    // Searches counts only search datagrams, so exactly three means creating the dialog sent
    // nothing of its own.
    QCOMPARE(Searches(stations), 3);  // only the main window's own discovery, in three rounds
    QVERIFY(Boxes().empty());
  }
};

NIMBREL_APP_TEST_MAIN(Form3Tests)

#include "form3_tests.moc"
