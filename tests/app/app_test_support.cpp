// What the window tests share (app_test_support.h).
#include "app_test_support.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "apply_plan_form.h"
#include "site_memory.h"

namespace nimbrel::app::test {

namespace {

// Records one control before its children, so the result is depth first with every parent ahead of
// its descendants; the window is depth 0, so anything more than sixteen levels below it is left
// out.
void Walk(QAccessibleInterface* control, int depth, std::vector<AccessibleControl>& controls) {
  // Deep enough for any window here; a cycle in a faulty tree ends too.
  if (control == nullptr || !control->isValid() || depth > 16) return;
  // A control with no QObject behind it gets an empty object name.
  const QObject* object = control->object();
  // The role is kept as its meta-enum key, so QAccessible::EditableText reads "EditableText"; only
  // the focusable bit of the state is kept.
  controls.push_back({object ? object->objectName() : QString(),
                      QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(control->role())),
                      control->text(QAccessible::Name), control->text(QAccessible::Description),
                      control->state().focusable != 0});
  // Children are visited by index, so siblings keep the order that childCount and child report.
  for (int i = 0; i < control->childCount(); ++i) Walk(control->child(i), depth + 1, controls);
}

}  // namespace

std::vector<AccessibleControl> AccessibleWalk(QWidget& window) {
  std::vector<AccessibleControl> controls;
  Walk(QAccessible::queryAccessibleInterface(&window), 0, controls);
  return controls;
}

// An empty result means every focusable control has a name; an unnamed control with no object name
// still appears, as its role and a trailing space.
QStringList UnnamedFocusable(const std::vector<AccessibleControl>& controls) {
  QStringList unnamed;
  for (const AccessibleControl& control : controls)
    if (control.focusable && control.name.isEmpty()) unnamed << control.role + u' ' + control.object_name;
  return unnamed;
}

// This is a linear search, so with duplicate object names only the first in walk order is found.
// The pointer points into `controls` and is valid only while that vector lives unchanged.
const AccessibleControl* AccessibleOf(const std::vector<AccessibleControl>& controls, const QString& object_name) {
  for (const AccessibleControl& control : controls)
    if (control.object_name == object_name) return &control;
  return nullptr;
}

namespace {

// Finds a direct or nested child by type and exact object name. qFatal stops the whole test
// program instead of returning null, so callers may use every field of the Controls structs
// without checking it.
template <typename Control>
Control* Find(const QObject& window, const char* name) {
  auto* control = window.findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr)
    qFatal("%s has no %s named %s", window.metaObject()->className(), Control::staticMetaObject.className(), name);
  return control;
}

}  // namespace

// Each call searches the form's object tree again, which is why the helpers below call Controls
// each time instead of keeping its result.
Form1Controls Controls(const TForm1& form) {
  return {.list = Find<QTreeWidget>(form, "list"),
          .Button1 = Find<QPushButton>(form, "Button1"),
          .Button2 = Find<QPushButton>(form, "Button2"),
          .autorefresh = Find<QCheckBox>(form, "autorefresh"),
          .Label1 = Find<QLabel>(form, "Label1"),
          .Label2 = Find<QLabel>(form, "Label2"),
          .PopupMenu1 = Find<QMenu>(form, "PopupMenu1"),
          .Ping1 = Find<QAction>(form, "Ping1"),
          .HTTP1 = Find<QAction>(form, "HTTP1"),
          .Sendcommand1 = Find<QAction>(form, "Sendcommand1"),
          .IP1 = Find<QAction>(form, "IP1"),
          .SaveList1 = Find<QAction>(form, "SaveList1"),
          .ApplyPlan1 = Find<QAction>(form, "ApplyPlan1"),
          .Timer1 = Find<QTimer>(form, "Timer1")};
}

Form2Controls Controls(const TForm2& dialog) {
  return {.GroupBox1 = Find<QGroupBox>(dialog, "GroupBox1"),
          .Label1 = Find<QLabel>(dialog, "Label1"),
          .Label2 = Find<QLabel>(dialog, "Label2"),
          .Label3 = Find<QLabel>(dialog, "Label3"),
          .Label7 = Find<QLabel>(dialog, "Label7"),
          .lip = Find<QLineEdit>(dialog, "lip"),
          .mask = Find<QLineEdit>(dialog, "mask"),
          .gw = Find<QLineEdit>(dialog, "gw"),
          .dns = Find<QLineEdit>(dialog, "dns"),
          .Button1 = Find<QPushButton>(dialog, "Button1"),
          .Button2 = Find<QPushButton>(dialog, "Button2"),
          .Button3 = Find<QPushButton>(dialog, "Button3"),
          .GroupBox2 = Find<QGroupBox>(dialog, "GroupBox2"),
          .ComboBox1 = Find<QComboBox>(dialog, "ComboBox1"),
          .Label4 = Find<QLabel>(dialog, "Label4"),
          .Label5 = Find<QLabel>(dialog, "Label5"),
          .Label6 = Find<QLabel>(dialog, "Label6"),
          .ad_ip = Find<QLineEdit>(dialog, "ad_ip"),
          .ad_mask = Find<QLineEdit>(dialog, "ad_mask"),
          .ad_gw = Find<QLineEdit>(dialog, "ad_gw"),
          .copy_button = Find<QPushButton>(dialog, "copy_button"),
          .ad_dns = Find<QLineEdit>(dialog, "ad_dns")};
}

Form3Controls Controls(const TForm3& dialog) {
  return {.Label1 = Find<QLabel>(dialog, "Label1"),
          .command = Find<QLineEdit>(dialog, "command"),
          .Button1 = Find<QPushButton>(dialog, "Button1")};
}

// Runs once before all test functions. It checks isolation again, because main checked it before
// the application existed.
void FormTest::initTestCase() {
  nimbrel::test::RequirePrivateNetwork();
  Application::SetTitle(QString::fromUtf8(application_title));
  // Rows without marks of what the memory knows, unless a test asks for them.
  ChooseSiteMemoryFile(std::nullopt);
}

// Each test function gets a fresh recorder, so boxes from one test never show up in the next;
// cleanup destroys it, which removes the handler.
void FormTest::init() { boxes_ = std::make_unique<BoxRecorder>(); }

void FormTest::cleanup() { boxes_.reset(); }

void SelectRow(TForm1& form, int row) {
  QTreeWidget* const list = Controls(form).list;
  list->setCurrentItem(list->topLevelItem(row));
}

// Both points are in viewport coordinates, the form OpenContextMenu expects.
QPoint RowCentre(const TForm1& form, int row) {
  const QTreeWidget* const list = Controls(form).list;
  return list->visualItemRect(list->topLevelItem(row)).center();
}

// The point is 60 pixels from the left and 4 above the viewport's bottom. It lies below the rows
// only while the rows do not fill the viewport.
QPoint BelowRows(const TForm1& form) { return {60, Controls(form).list->viewport()->height() - 4}; }

// Returns false when the menu is not visible within qWaitFor's default timeout; in that case no
// release is sent off Windows.
bool OpenContextMenu(TForm1& form, const QPoint& at) {
  QWidget* const viewport = Controls(form).list->viewport();
  QTest::mousePress(viewport, Qt::RightButton, {}, at);
#ifdef Q_OS_WIN
  // Windows opens context menus when the button is released.
  QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
#endif
  QMenu* const menu = Controls(form).PopupMenu1;
  if (!QTest::qWaitFor([&] { return menu->isVisible(); })) return false;
#ifndef Q_OS_WIN
  // A menu takes no release whose press it did not see.
  QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
#endif
  return true;
}

void ChooseFromMenu(TForm1& form, QAction* item) {
  QMenu* const menu = Controls(form).PopupMenu1;
  // Clicks the centre of the item's rectangle inside PopupMenu1, so the item is expected to belong
  // to that menu.
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// The close event goes to the window's QWindow rather than to the widget, so it takes the same
// route as a close asked for by the platform.
void ClickCloseBox(QWidget& window) {
  QCloseEvent close;
  QCoreApplication::sendEvent(window.windowHandle(), &close);
}

bool Settle() {
  // Busy means any of these: a main form that is searching, a ToolDialog (top-level or child) with
  // a request out, or a child apply plan form that is busy. Settle gives up after 30 seconds and
  // returns false.
  const auto busy = [] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (const auto* form = qobject_cast<TForm1*>(window); form != nullptr && form->Searching()) return true;
      for (const ToolDialog* dialog : window->findChildren<ToolDialog*>())
        if (dialog->RequestOut()) return true;
      for (const TApplyPlanForm* plan : window->findChildren<TApplyPlanForm*>())
        if (plan->Busy()) return true;
      if (const auto* dialog = qobject_cast<ToolDialog*>(window); dialog != nullptr && dialog->RequestOut()) return true;
    }
    return false;
  };
  // Twice quiet in a row: an outcome may start the discovery after it.
  return QTest::qWaitFor([&] { return !busy() && (QCoreApplication::processEvents(), !busy()); }, 30000);
}

bool WhileShown(QDialog& dialog, const std::function<void()>& open, const std::function<void()>& inside) {
  bool shown = false;
  // Mouse events pass through the window system and may run the event loop
  // before the dialog comes up: look until it is there.
  QTimer watcher;
  // The timer is polled every 5 ms from inside the modal event loop that open starts, because open
  // does not return while the dialog is shown.
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, &dialog, [&] {
    // The shown flag makes inside run at most once, even if the dialog is shown again before open
    // returns.
    if (shown || !dialog.isVisible()) return;
    watcher.stop();
    shown = true;
    // inside runs within the timer slot, so any waiting it does (Settle, key clicks) spins a
    // nested event loop.
    inside();
    // Closing the dialog ends its modal loop, which lets open return.
    if (dialog.isVisible()) ClickCloseBox(dialog);
  });
  watcher.start();
  open();
  // Stopping the timer here keeps it from firing after the locals it captures are gone; false
  // means the dialog never appeared and inside never ran.
  watcher.stop();
  return shown;
}

BoxRecorder::BoxRecorder() {
  // Each box is appended and passed to while_open, then answered with the set button flag of
  // lowest value, found by scanning bits 0 to 31. For Ok|Cancel (0x400 and 0x400000) the answer is
  // Ok; with no bit set it is NoButton.
  SetBoxHandler([this](const BoxRequest& request) {
    boxes.push_back(request);
    if (while_open) while_open(request);
    for (int bit = 0; bit < 32; ++bit) {
      const auto button = static_cast<QMessageBox::StandardButton>(1u << bit);
      if (request.buttons.testFlag(button)) return button;
    }
    return QMessageBox::NoButton;
  });
}

// An empty handler means later boxes no longer reach this recorder once it is destroyed.
BoxRecorder::~BoxRecorder() { SetBoxHandler({}); }

QString RowText(const QTreeWidget& list, int row) {
  const QTreeWidgetItem* item = list.topLevelItem(row);
  if (item == nullptr) return {};
  QStringList cells;
  // What the station announced: the label after it is the memory's.
  for (int column = 0; column < std::min(list.columnCount(), 7); ++column) cells << item->text(column);
  return cells.join(u'|');
}

QStringList RowTexts(const QTreeWidget& list) {
  QStringList rows;
  for (int row = 0; row < list.topLevelItemCount(); ++row) rows << RowText(list, row);
  return rows;
}

QStringList BoxLines(const std::vector<BoxRequest>& boxes) {
  const QMetaEnum icons = QMetaEnum::fromType<QMessageBox::Icon>();
  const QMetaEnum buttons = QMetaEnum::fromType<QMessageBox::StandardButtons>();
  QStringList lines;
  for (const BoxRequest& box : boxes) {
    // The buttons are named bit by bit, from bit 0 to 30, and joined with "|"; for example, Ok
    // together with Cancel gives "Ok|Cancel".
    QStringList names;  // one name each: valueToKeys would add aliases such as FirstButton
    for (int bit = 0; bit < 31; ++bit)
      if (box.buttons.testAnyFlag(static_cast<QMessageBox::StandardButton>(1 << bit)))
        names << QString::fromLatin1(buttons.valueToKey(1 << bit));
    lines << QStringLiteral("%1: %2 [%3, %4, %5]")
                 .arg(box.caption, box.text, QString::fromLatin1(icons.valueToKey(box.icon)), names.join(u'|'),
                      box.application_modal ? QStringLiteral("application modal") : QStringLiteral("no owner"));
  }
  return lines;
}

// Returns the first visible QMessageBox in topLevelWidgets' order, or null when none is shown.
QMessageBox* VisibleBox() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) return box;
  return nullptr;
}

QString GeneratedRow(int number, int k) {
  return QStringLiteral("%1|S%2|10.0.0.%3|10.0.0.1|255.0.0.0|10.0.0.1|02.4E.42.00.%4.%5")
      .arg(number)
      .arg(k % 1000, 3, 10, QChar(u'0'))
      .arg(100 + k)
      .arg(QStringLiteral("%1").arg(k >> 8, 2, 16, QChar(u'0')).toUpper())
      .arg(QStringLiteral("%1").arg(k & 0xFF, 2, 16, QChar(u'0')).toUpper());
}

CellColours DrawnCell(QTreeWidget& list, int row, int column) {
  // The grab and the cell rectangle are both in viewport coordinates. The cell is the row's
  // rectangle clipped to the column's horizontal span.
  const QImage image = list.viewport()->grab().toImage();
  const QRect cell = list.visualItemRect(list.topLevelItem(row))
                         .intersected(QRect(list.columnViewportPosition(column), 0, list.columnWidth(column),
                                            list.viewport()->height()));
  const int middle_y = cell.top() + cell.height() / 2;
  // QRect's right() and bottom() are the last pixel inside the cell, so both edge samples fall on
  // the cell's own border pixels; "inside" is taken one pixel in from the top-left corner.
  return {image.pixelColor(cell.left() + 1, cell.top() + 1), image.pixelColor(cell.right(), middle_y),
          image.pixelColor(cell.left() + cell.width() / 2, cell.bottom())};
}

std::vector<std::string> Words(const QStringList& list) {
  std::vector<std::string> words;
  // Each string is converted with toStdString, which gives UTF-8.
  for (const QString& word : list) words.push_back(word.toStdString());
  return words;
}

int Searches(const nimbrel::test::Simulator& simulator) {
  int count = 0;
  // Only datagrams whose bytes equal the search request exactly are counted; one with more bytes
  // after it is not.
  for (const auto& datagram : simulator.Log())
    if (datagram.bytes == nimbrel::test::FromHex("53524348")) ++count;
  return count;
}

}  // namespace nimbrel::app::test
