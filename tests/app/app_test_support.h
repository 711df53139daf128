// What the window tests share: a base that every test of a window starts
// from, and the ways a user reaches the windows.
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "message_box.h"
#include "private_network.h"
#include "simulator.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QTimer;
class QTreeWidget;
class QWidget;

namespace nimbrel::app {
class TForm1;
class TForm2;
class TForm3;
}  // namespace nimbrel::app

namespace nimbrel::app::test {

// The controls of each window, found as a user's tools find them: by their
// object names. A control that is missing ends the test program, naming it.
struct Form1Controls {
  QTreeWidget* list;
  QPushButton* Button1;
  QPushButton* Button2;
  QCheckBox* autorefresh;
  QLabel* Label1;
  QLabel* Label2;
  QMenu* PopupMenu1;
  QAction* Ping1;
  QAction* HTTP1;
  QAction* Sendcommand1;
  QAction* IP1;
  QAction* SaveList1;
  QAction* ApplyPlan1;
  QTimer* Timer1;
};
struct Form2Controls {
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label7;
  QLineEdit* lip;
  QLineEdit* mask;
  QLineEdit* gw;
  QLineEdit* dns;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QGroupBox* GroupBox2;
  QComboBox* ComboBox1;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* ad_ip;
  QLineEdit* ad_mask;
  QLineEdit* ad_gw;
  QPushButton* copy_button;
  QLineEdit* ad_dns;
};
struct Form3Controls {
  QLabel* Label1;
  QLineEdit* command;
  QPushButton* Button1;
};
Form1Controls Controls(const TForm1& form);
Form2Controls Controls(const TForm2& dialog);
Form3Controls Controls(const TForm3& dialog);

// Takes the place of every box while it lives: records it and answers with
// its first button at once, so that no box ever waits for a user.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<BoxRequest> boxes;
  // Runs while the box would be open, as a user's action would.
  std::function<void(const BoxRequest&)> while_open;
};

// Every window test starts from here: the program's title, no device
// listed, every box recorded. A test that wants the real boxes resets
// boxes_; one that needs more set-up declares its own slot of the same name
// and calls this one first.
class FormTest : public QObject {
  Q_OBJECT

 protected:
  std::vector<BoxRequest>& Boxes() { return boxes_->boxes; }

  std::unique_ptr<BoxRecorder> boxes_;

 protected slots:
  void initTestCase();
  void init();
  void cleanup();
};

// Waits, handling events, until no search runs and no dialog's request is
// out, however many of them follow each other. Whether that came.
bool Settle();

// Chooses the main window's list row as a program would, without the mouse.
void SelectRow(TForm1& form, int row);
// Where a user points at a row, and at the empty space below the rows.
QPoint RowCentre(const TForm1& form, int row);
QPoint BelowRows(const TForm1& form);

// Opens the list's context menu with the right button at `at` (a point of the
// list's viewport), pressed and released as the platform opens menus, and
// waits until it is shown.
bool OpenContextMenu(TForm1& form, const QPoint& at);
// Clicks `item` in the open context menu.
void ChooseFromMenu(TForm1& form, QAction* item);

// Clicks the window's close box: the event the window system sends for it.
void ClickCloseBox(QWidget& window);

// Runs `open`, which shows `dialog` modally; runs `inside` while it is shown,
// then closes it by its close box if it is still open. Whether it was shown.
bool WhileShown(QDialog& dialog, const std::function<void()>& open, const std::function<void()>& inside);

// The announced cells of one row (not the label) joined by "|", every row of the list.
QString RowText(const QTreeWidget& list, int row);
QStringList RowTexts(const QTreeWidget& list);

// Boxes as lines to compare whole: "caption: text [icon, buttons, modality]",
// such as "Configure: Successful. [NoIcon, Ok, no owner]".
QStringList BoxLines(const std::vector<BoxRequest>& boxes);

// The real box shown now, when there is one.
QMessageBox* VisibleBox();

// The row nimbrel-sim's generated station k gives when listed as row `number`.
QString GeneratedRow(int number, int k);

// Colours of one listed cell as drawn: a point inside it, the middle of its
// right edge and of its bottom edge.
struct CellColours {
  QColor inside;
  QColor right_edge;
  QColor bottom_edge;
};
CellColours DrawnCell(QTreeWidget& list, int row, int column);

// One control as a screen reader (AT-SPI, Windows UI Automation) learns of
// it from Qt's accessibility interfaces.
struct AccessibleControl {
  QString object_name;  // of the widget behind it, when there is one
  QString role;         // QAccessible::Role's name, such as "EditableText"
  QString name;
  QString description;
  bool focusable = false;
};

// Every accessible control in `window`, depth first, the window itself
// first. Rows of a list are its cells.
std::vector<AccessibleControl> AccessibleWalk(QWidget& window);

// "role object_name" of each control that takes focus and has no name.
QStringList UnnamedFocusable(const std::vector<AccessibleControl>& controls);

// The first control that `object_name`'s widget gives, or none.
const AccessibleControl* AccessibleOf(const std::vector<AccessibleControl>& controls, const QString& object_name);

// Simulator arguments from a test's data table.
std::vector<std::string> Words(const QStringList& list);

// How many search requests ("SRCH", nothing more) the stations received.
int Searches(const nimbrel::test::Simulator& simulator);

}  // namespace nimbrel::app::test

// Isolation first, before Qt can start a thread; then the application.
#define NIMBREL_APP_TEST_MAIN(TestClass)       \
  int main(int argc, char** argv) {            \
    nimbrel::test::EnterPrivateNetwork();      \
    nimbrel::app::Application app(argc, argv); \
    nimbrel::test::RequirePrivateNetwork();    \
    TestClass test;                            \
    return QTest::qExec(&test, argc, argv);    \
  }
