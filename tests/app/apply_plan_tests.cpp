// The Apply plan window against simulated stations: a plan read and checked
// as nimbrel apply reads it, applied from the keyboard, stopped part way,
// and a faulty plan that sends nothing.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "app_test_support.h"
#include "apply_plan_form.h"
#include "core/net/exchange.h"
#include "file_names.h"
#include "simulator.h"
#include "startup.h"

using namespace nimbrel::app;
using namespace nimbrel::app::test;
using nimbrel::test::Simulator;

namespace {

constexpr int happens_column = 4;

// nimbrel-sim's generated station k (from 1).
QString Mac(int k) {
  return QStringLiteral("02.4E.42.00.%1.%2")
      .arg(k >> 8, 2, 16, QLatin1Char('0'))
      .arg(k & 0xFF, 2, 16, QLatin1Char('0'))
      .toUpper();
}

QTreeWidget& PlanList(TApplyPlanForm& form) { return *form.findChild<QTreeWidget*>(QStringLiteral("plan_list")); }

QPushButton& Button(TApplyPlanForm& form, const char* name) {
  return *form.findChild<QPushButton*>(QString::fromLatin1(name));
}

QString Status(TApplyPlanForm& form) { return form.findChild<QLabel*>(QStringLiteral("status"))->text(); }

QString Progress(TApplyPlanForm& form) { return form.findChild<QProgressBar*>(QStringLiteral("progress"))->text(); }

QStringList Column(TApplyPlanForm& form, int column) {
  QStringList cells;
  QTreeWidget& list = PlanList(form);
  for (int r = 0; r < list.topLevelItemCount(); ++r) cells << list.topLevelItem(r)->text(column);
  return cells;
}

// Configuration requests the stations received: everything but searches.
int ConfigurationRequests(const Simulator& stations) {
  return static_cast<int>(stations.Log().size()) - Searches(stations);
}

// A user's press of a button: Space on it.
void Press(QPushButton& button) {
  button.setFocus();
  QTest::keyClick(&button, Qt::Key_Space);
}

}  // namespace

class ApplyPlanTests : public FormTest {
  Q_OBJECT

  QTemporaryDir folder_;

  QString WritePlan(const QByteArray& text) {
    const QString path = folder_.filePath(QStringLiteral("plan.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(text);
    return path;
  }

 private slots:
  // Ctrl+O asks for a plan and opens it in a window of its own. Two
  // stations are changed and one is already set, from the keyboard; the
  // main list is searched again at the end.
  void appliesTwoChangesAndOneAlreadySet() {
    Simulator stations;
    TForm1 form;
    QVERIFY(Settle());
    TApplyPlanForm* window = CreateDialogs(form).apply_plan;
    const QString plan = WritePlan("mac,ip\n" + Mac(1).toLatin1() + ",10.0.0.201\n" + Mac(2).toLatin1() +
                                   ",10.0.0.202\n" + Mac(3).toLatin1() + ",10.0.0.103\n");
    SetFileNameHandler([&](const FileNameRequest&) { return plan; });
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const int searches_before = Searches(stations);

    QStringList before, after, progress;
    QString status;
    // The window comes up once the plan's search has ended.
    QVERIFY(WhileShown(
        *window, [&] { QTest::keyClick(Controls(form).list, Qt::Key_O, Qt::ControlModifier); },
        [&] {
          before = Column(*window, happens_column);
          Press(Button(*window, "apply_button"));
          QVERIFY(Settle());
          after = Column(*window, happens_column);
          progress << Progress(*window);
          status = Status(*window);
          QTest::keyClick(window, Qt::Key_Escape);
        }));
    SetFileNameHandler({});
    QVERIFY(Settle());

    QCOMPARE(before,
             (QStringList{"would change IP from 10.0.0.101", "would change IP from 10.0.0.102", "already set"}));
    QCOMPARE(after, (QStringList{"changed and verified", "changed and verified", "already set"}));
    QCOMPARE(progress, QStringList{"2 of 2"});
    QCOMPARE(status, QStringLiteral("Every row ended changed or already set."));
    QVERIFY(!window->isVisible());
    QCOMPARE(ConfigurationRequests(stations), 2);
    QVERIFY(stations.State().find("10.0.0.201") != std::string::npos);
    // The plan's search, the verifying search and the main list's refresh,
    // each in rounds.
    QCOMPARE(Searches(stations) - searches_before, 3 * nimbrel::search_rounds);
    QCOMPARE(RowText(*Controls(form).list, 0).section(u'|', 2, 2), QStringLiteral("10.0.0.201"));
    QVERIFY(Boxes().empty());
  }

  // A plan with a fault sends nothing, and "Apply" says why. The fault
  // stands in its row with its line and field, as nimbrel apply tells it.
  void faultyPlanSendsNothing() {
    Simulator stations;
    TForm1 form;
    QVERIFY(Settle());
    TApplyPlanForm* window = CreateDialogs(form).apply_plan;
    QSignalSpy changed(window, &TApplyPlanForm::stationsChanged);
    struct {
      QByteArray plan;
      QStringList happens;
    } const cases[] = {
        // Found only once the stations are known: the address another keeps.
        {"mac,ip\n" + Mac(1).toLatin1() + ",10.0.0.102\n" + Mac(3).toLatin1() + ",10.0.0.203\n",
         {"plan.csv line 2, field ip: 10.0.0.102 is the address of the station 02.4E.42.00.00.02, which keeps it.",
          "would change IP from 10.0.0.103"}},
        // Found in the text alone.
        {"mac,ip\n" + Mac(1).toLatin1() + ",10.0.0.300\n",
         {"plan.csv line 2, field ip: IP Address \"10.0.0.300\" is not an IPv4 address. Type four numbers from 0 "
          "to 255 separated by dots, such as 192.168.1.20."}},
    };
    for (const auto& [text, happens] : cases) {
      QVERIFY(window->Open(WritePlan(text)));
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QCOMPARE(Column(*window, happens_column), happens);
      // Nothing to send: the bar shows none, not an endless busy animation.
      QVERIFY(window->findChild<QProgressBar*>(QStringLiteral("progress"))->maximum() > 0);
      QCOMPARE(Progress(*window), QStringLiteral("0 of 0"));
      // nimbrel apply tells the same fault in the same words. Under
      // qemu-user nimbrel started through QProcess does not finish here;
      // amd64 and Wine compare them.
#ifdef Q_OS_WIN
      constexpr bool under_emulator = false;
#else
      const bool under_emulator = nimbrel::test::StartedByEmulatorRunner();
#endif
      if (!under_emulator) {
        QProcess apply;
        apply.setWorkingDirectory(folder_.path());
        apply.start(QStringLiteral(NIMBREL_CLI_PATH), {QStringLiteral("apply"), QStringLiteral("plan.csv")});
        QVERIFY(apply.waitForFinished(10000));
        const QStringList told = QString::fromUtf8(apply.readAllStandardError()).split(QRegularExpression("\\r?\\n"));
        QVERIFY2(told.contains(QStringLiteral("nimbrel: ") + happens.front()), qPrintable(told.join(u'\n')));
      }
      Boxes().clear();
      Press(Button(*window, "apply_button"));
      QCOMPARE(BoxLines(Boxes()),
               QStringList{"Apply plan: Nothing was sent: the plan plan.csv has 1 fault(s), shown in its rows. "
                           "Mend them and open the plan again. [Warning, Ok, no owner]"});
      QVERIFY(Status(*window).startsWith(QStringLiteral("Nothing was sent")));
      QTest::keyClick(window, Qt::Key_Escape);
      QVERIFY(!window->isVisible());
    }
    QTest::qWait(300);
    QCOMPARE(ConfigurationRequests(stations), 0);
    QCOMPARE(changed.count(), 0);
  }

  // "Stop" once the first of 50 stations is done: the window takes it at
  // once, the runner before the next station; those sent are re-addressed,
  // the rest are not sent and say so. Each reply comes 30 ms late, so that
  // the runner cannot finish all 50 before the window has taken Stop.
  void stopAfterFirstOfFifty() {
    Simulator stations({"--stations", "50", "--config-delay", "30"});
    TForm1 form;
    QVERIFY(Settle());
    TApplyPlanForm* window = CreateDialogs(form).apply_plan;
    QByteArray plan = "mac,ip\n";
    for (int k = 1; k <= 50; ++k) plan += Mac(k).toLatin1() + ",10.0.1." + QByteArray::number(k) + "\n";
    QVERIFY(window->Open(WritePlan(plan)));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("progress"));
    // As a user does it: Space on "Stop" once the first station is done,
    // taken in between stations.
    QObject::connect(bar, &QProgressBar::valueChanged, window, [&](int done) {
      if (done == 1)
        QTimer::singleShot(0, window, [&] { QTest::keyClick(&Button(*window, "stop_button"), Qt::Key_Space); });
    });
    Press(Button(*window, "apply_button"));
    bool handled_while_applying = false;
    QTimer::singleShot(0, window, [&] { handled_while_applying = window->Busy(); });
    QVERIFY(Settle());
    QVERIFY(handled_while_applying);

    const QStringList happens = Column(*window, happens_column);
    QCOMPARE(happens.size(), 50);
    const auto sent = static_cast<int>(happens.count(QStringLiteral("changed and verified")));
    QVERIFY2(sent >= 1 && sent < 50, qPrintable(QString::number(sent)));
    QCOMPARE(happens.mid(0, sent), QStringList(sent, QStringLiteral("changed and verified")));
    QCOMPARE(happens.count(QStringLiteral("not sent: stopped")), 50 - sent);
    QCOMPARE(Progress(*window), QStringLiteral("%1 of 50").arg(sent));
    QVERIFY2(Status(*window).startsWith(QStringLiteral("Stopped. %1 of 50 rows").arg(50 - sent)),
             qPrintable(Status(*window)));
    QCOMPARE(ConfigurationRequests(stations), sent);
    QVERIFY(Boxes().empty());
  }

  // Every control that takes focus is named; a plan that cannot be read
  // gets a box naming it and the system's reason.
  void namedControlsAndUnreadablePlan() {
    Simulator stations;
    TForm1 form;
    QVERIFY(Settle());
    TApplyPlanForm* window = CreateDialogs(form).apply_plan;
    QVERIFY(window->Open(WritePlan("mac,ip\n" + Mac(1).toLatin1() + ",10.0.0.201\n")));
    QCOMPARE(Status(*window), QStringLiteral("1 of 1 station will be re-addressed."));
    const auto read = AccessibleWalk(*window);
    QCOMPARE(UnnamedFocusable(read), QStringList());
    QCOMPARE(AccessibleOf(read, QStringLiteral("plan_list"))->name, QStringLiteral("Plan"));
    QCOMPARE(AccessibleOf(read, QStringLiteral("stop_button"))->name, QStringLiteral("Stop"));

    const QString missing = folder_.filePath(QStringLiteral("missing.csv"));
    QVERIFY(!window->Open(missing));
    QCOMPARE(Boxes().size(), std::size_t{1});
    const QString said = QStringLiteral("Cannot read the plan %1: ").arg(QDir::toNativeSeparators(missing));
    QVERIFY2(Boxes().front().text.startsWith(said) && Boxes().front().text.size() > said.size(),
             qPrintable(Boxes().front().text));
  }
};

NIMBREL_APP_TEST_MAIN(ApplyPlanTests)

#include "apply_plan_tests.moc"
