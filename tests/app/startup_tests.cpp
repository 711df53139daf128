// Start-up: the style by name, the title, and the main window whose creation
// runs the first discovery before the window is ever shown.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "app_test_support.h"
#include "application.h"
#include "config_options.h"
#include "core/text/address_text.h"
#include "core/net/exchange.h"
#include "core/net/udp_endpoint.h"
#include "simulator.h"
#include "startup.h"

using namespace nimbrel::app;
using namespace nimbrel::app::test;
using nimbrel::test::Simulator;

namespace {

// What was true when a box came up.
struct BoxMoment {
  BoxRequest box;
  bool main_window_exists = false;
  bool main_window_shown = false;
  QString style_sheet;
};

}  // namespace

// The main window, found among the top-level windows as a user's tools find it.
const TForm1* MainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (const auto* main = qobject_cast<const TForm1*>(window)) return main;
  return nullptr;
}

class StartupTests : public FormTest {
  Q_OBJECT

 private:
  std::vector<BoxMoment> moments_;

 private slots:
  // nimbrel-config takes nimbrel's broker options, in nimbrel's words, and
  // leaves Qt's own for Qt.
  void brokerOptionsAreNimbrels() {
    const struct {
      std::vector<std::string> words;
      std::string said;  // empty: taken
    } cases[] = {
        {{"--broker", "mqtts://broker.example:8884", "--site=north", "-platform", "offscreen", "--user", "tech"}, ""},
        {{"--broker", "mqtt://broker.example", "--site", "north"},
         "plain mqtt:// sends the password and the requests unencrypted: use mqtts://, or give "
         "--insecure-plain-mqtt to accept that."},
        {{"--site", "north"}, "--site, --user, --password-file, --cafile, --cert and --key need --broker."},
        {{"--broker", "mqtts://b", "--key", "k.pem"}, "--key needs --cert."},
        {{"--broker"}, "--broker needs a value."},
    };
    for (const auto& [words, said] : cases) {
      std::vector<std::string> kept{"nimbrel-config"};
      kept.insert(kept.end(), words.begin(), words.end());
      std::vector<char*> argv;
      for (std::string& word : kept) argv.push_back(word.data());
      argv.push_back(nullptr);
      int argc = static_cast<int>(kept.size());
      qputenv("XDG_CONFIG_HOME", "/nonexistent");
      const auto taken = nimbrel::app::TakeConfigOptions(argc, argv.data());
      qunsetenv("XDG_CONFIG_HOME");
      if (!said.empty()) {
        QVERIFY(std::holds_alternative<std::string>(taken));
        QCOMPARE(std::get<std::string>(taken), said);
        continue;
      }
      QVERIFY(std::holds_alternative<nimbrel::app::ConfigOptions>(taken));
      const auto& broker = std::get<nimbrel::app::ConfigOptions>(taken).broker;
      QCOMPARE(broker.url, std::string("mqtts://broker.example:8884"));
      QCOMPARE(broker.site, std::string("north"));
      QCOMPARE(broker.user, std::string("tech"));
      QCOMPARE(argc, 3);  // Qt's option stays for Qt
      QCOMPARE(std::string(argv[1]), std::string("-platform"));
      QVERIFY(argv[3] == nullptr);
    }
  }

  void init() {
    FormTest::init();
    moments_.clear();
    boxes_->while_open = [this](const BoxRequest& box) {
      const TForm1* window = MainWindow();
      moments_.push_back({box, window != nullptr, window != nullptr && window->isVisible(), qApp->styleSheet()});
    };
  }

  // First, while the process still has the standard look.
  void missingStyleIsReportedAndStartUpGoesOn() {
    Simulator stations;
    const QPalette standard = QApplication::palette();
    const auto form = nimbrel::app::StartUp(*static_cast<Application*>(qApp), QStringLiteral("Slate Blue"));

    QCOMPARE(moments_.size(), std::size_t{1});
    const BoxMoment& moment = moments_[0];
    QCOMPARE(moment.box.text, QStringLiteral("Style 'Slate Blue' not found"));
    QCOMPARE(moment.box.buttons, QMessageBox::StandardButtons(QMessageBox::Close));
    QCOMPARE(moment.box.icon, QMessageBox::Critical);
    QVERIFY(!moment.main_window_exists);
    QVERIFY(qApp->styleSheet().isEmpty());
    QCOMPARE(QApplication::palette().color(QPalette::Window), standard.color(QPalette::Window));

    QCOMPARE(Application::Title(), QStringLiteral("Nimbrel Configuration Tool"));
    QCOMPARE(Controls(*form).list->topLevelItemCount(), 3);
    QVERIFY(!form->isVisible());
  }

  void rubyGraphiteThenDiscoveryBeforeShow() {
    Simulator stations;
    const auto form = nimbrel::app::StartUp(*static_cast<Application*>(qApp));
    QVERIFY(moments_.empty());
    QVERIFY(!qApp->styleSheet().isEmpty());
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 80);  // a dark look
    QVERIFY(!QApplication::windowIcon().isNull());
    // The style sheet leaves every control the window's 11-pixel font.
    for (const QWidget* control : form->findChildren<QWidget*>()) {
      if (qobject_cast<const QMenu*>(control) != nullptr) continue;
      QCOMPARE(control->font().pixelSize(), 11);
    }

    // The list is filled, by exactly one discovery, before the first show.
    QVERIFY(!form->isVisible());
    QCOMPARE(RowTexts(*Controls(*form).list),
             (QStringList{GeneratedRow(1, 1), GeneratedRow(2, 2), GeneratedRow(3, 3)}));
    QCOMPARE(stations.WaitForLog(3).size(), std::size_t{3});  // its three rounds
    QCOMPARE(form->windowTitle(), QStringLiteral("Nimbrel Configuration Tool x64 ver 1.0.1 -  18.04.2016"));
    // The IP configuration dialog follows, hidden, owned by the main window.
    const TForm2* ip = form->findChild<TForm2*>();
    QVERIFY(ip != nullptr);
    QCOMPARE(ip->parentWidget(), form.get());
    QVERIFY(!ip->isVisible());

    // Rows listed before the first show have the styled height already: a
    // Refresh once the window is up must not make them jump.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const int first_height = Controls(*form).list->visualItemRect(Controls(*form).list->topLevelItem(0)).height();
    // The style's grid colour closes every cell, a chosen row's cells too.
    const auto plain = nimbrel::app::test::DrawnCell(*Controls(*form).list, 0, 2);
    QCOMPARE(plain.right_edge, QColor(0x3a, 0x3d, 0x42));
    QCOMPARE(plain.bottom_edge, QColor(0x3a, 0x3d, 0x42));
    Controls(*form).list->setCurrentItem(Controls(*form).list->topLevelItem(1));
    const auto chosen = nimbrel::app::test::DrawnCell(*Controls(*form).list, 1, 2);
    QVERIFY(chosen.right_edge != chosen.inside);
    QCOMPARE(chosen.bottom_edge, chosen.right_edge);
    Controls(*form).list->selectionModel()->clear();
    Controls(*form).Button1->click();
    QVERIFY(Settle());
    QCOMPARE(Controls(*form).list->topLevelItemCount(), 3);
    QCOMPARE(Controls(*form).list->visualItemRect(Controls(*form).list->topLevelItem(0)).height(), first_height);
  }

  // The main window's row commands open the dialogs start-up made, each for
  // the selected row.
  void rowCommandsOpenTheDialogs() {
    Simulator stations;
    const auto form = nimbrel::app::StartUp(*static_cast<Application*>(qApp));
    Controls(*form).list->setCurrentItem(Controls(*form).list->topLevelItem(1));
    QStringList opened;
    const auto close_once_open = [&] {
      QTimer::singleShot(0, form.get(), [&] {
        for (QDialog* dialog : std::initializer_list<QDialog*>{form->findChild<TForm2*>(), form->findChild<TForm3*>()}) {
          if (!dialog->isVisible()) continue;
          opened << dialog->objectName();
          dialog->close();
        }
      });
    };
    close_once_open();
    Controls(*form).IP1->trigger();
    close_once_open();
    Controls(*form).Sendcommand1->trigger();
    QCOMPARE(opened, (QStringList{"TForm2", "TForm3"}));
    for (const auto& opened_for : {form->findChild<TForm2*>()->cur_device, form->findChild<TForm3*>()->cur_device})
      QVERIFY(opened_for && opened_for->record == form->Listed().devices[2]);
  }

  void startUpDiscoveryFailureComesBeforeTheWindow() {
    Simulator stations;
    nimbrel::UdpEndpoint holder;
    holder.BindAny(nimbrel::tool_port);
    const auto form = nimbrel::app::StartUp(*static_cast<Application*>(qApp));

    QCOMPARE(moments_.size(), std::size_t{1});
    QCOMPARE(moments_[0].box.text, QStringLiteral("Could not bind socket. Address and port are already in use."));
    QCOMPARE(moments_[0].box.caption, QStringLiteral("Error!"));
    QVERIFY(moments_[0].main_window_exists);
    QVERIFY(!moments_[0].main_window_shown);
    QCOMPARE(Controls(*form).list->topLevelItemCount(), 0);
  }
};

NIMBREL_APP_TEST_MAIN(StartupTests)

#include "startup_tests.moc"
