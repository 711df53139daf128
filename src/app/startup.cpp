// The steps of start-up before the event loop (startup.h).
#include "startup.h"

#include <QMessageBox>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "apply_plan_form.h"
#include "broker_settings_dialog.h"
#include "first_search.h"
#include "history_form.h"
#include "label_dialog.h"
#include "message_box.h"
#include "style/style_registry.h"

namespace nimbrel::app {

void SelectStyleOrReport(Application& app, const QString& name) {
  if (SelectStyle(app, name)) return;
  ShowMessageBox({.icon = QMessageBox::Critical,
                  .caption = Application::Title(),
                  .text = QStringLiteral("Style '%1' not found").arg(name),
                  .buttons = QMessageBox::Close,
                  .application_modal = true});
}

QIcon ProgramIcon() {
  // The drawn sizes alone: the vector artwork would load the SVG icon
  // engine, a plug-in, and hold up the window's first showing by several
  // milliseconds. Up to 256 pixels they serve every place the icon is shown.
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/nimbrel-config-%1.png").arg(size), QSize(size, size));
  return icon;
}

Dialogs CreateDialogs(TForm1& main_window) {
  ExchangeRunner& runner = main_window.Runner();
  const Dialogs dialogs{new TForm2(&main_window, runner), new TForm3(&main_window, runner),
                        new TApplyPlanForm(&main_window, runner)};
  // Each window reports its own failures: none unwinds into the signal's emitter.
  TForm2* const ip = dialogs.ip_configuration;
  TForm3* const send = dialogs.send_command;
  TApplyPlanForm* const plan = dialogs.apply_plan;
  QObject::connect(&main_window, &TForm1::ipConfigurationRequested, ip, Reported<ToolDialog>(ip, &ToolDialog::ShowModalFor));
  QObject::connect(&main_window, &TForm1::sendCommandRequested, send, Reported<ToolDialog>(send, &ToolDialog::ShowModalFor));
  QObject::connect(&main_window, &TForm1::stationsListed, send, Reported(send, &TForm3::StationsListed));
  // The plan is for the stations listed: a far site's go through its agent.
  QObject::connect(&main_window, &TForm1::applyPlanRequested, plan, [plan, &main_window](const QString& path) {
    RunReported([&] {
      plan->SetFarSite(main_window.Listed().far_site);
      plan->ShowModalFor(path);
    });
  });
  // Discovery runs only as a click on "Refresh".
  const auto refresh = Reported(&main_window, &TForm1::Refresh);
  QObject::connect(ip, &TForm2::stationsChanged, &main_window, refresh);
  QObject::connect(ip, &TForm2::configurationSent, &main_window, Reported(&main_window, &TForm1::RememberConfiguration));
  // "Label..." opens a dialog of its own each time; "History..." one window, read again.
  QObject::connect(&main_window, &TForm1::labelRequested, &main_window, [&main_window](const MacBytes& mac, const QString& label) {
    RunReported([&] {
      auto* dialog = new LabelDialog(&main_window, main_window.Memory(), mac, label);
      QObject::connect(dialog, &LabelDialog::labelKept, &main_window, Reported(&main_window, &TForm1::ShowLabel));
      dialog->open();
    });
  });
  QObject::connect(&main_window, &TForm1::historyRequested, &main_window, [&main_window] {
    RunReported([&main_window] {
      auto* history = main_window.findChild<HistoryForm*>(QString(), Qt::FindDirectChildrenOnly);
      if (history == nullptr)
        history = new HistoryForm(&main_window, main_window.Memory());
      else
        history->Reload();
      history->show();
      history->raise();
      history->activateWindow();
    });
  });
  QObject::connect(&main_window, &TForm1::brokerSettingsRequested, &main_window, [&main_window] {
    RunReported([&main_window] {
      if (BrokerSettingsDialog::Edit(&main_window)) main_window.UseSavedBroker();
    });
  });
  QObject::connect(send, &TForm3::stationsChanged, &main_window, refresh);
  QObject::connect(plan, &TApplyPlanForm::stationsChanged, &main_window, refresh);
  return dialogs;
}

std::unique_ptr<TForm1> StartUp(Application& app, const QString& style_name) {
  FirstSearch first_search;
  return StartUp(app, first_search, style_name);
}

namespace {

// The style, the title and the icon, before any window.
void PrepareApplication(Application& app, const QString& style_name) {
  SelectStyleOrReport(app, style_name);
  Application::SetTitle(QString::fromUtf8(application_title));
  QApplication::setWindowIcon(ProgramIcon());
}

}  // namespace

std::unique_ptr<TForm1> StartUp(Application& app, FirstSearch& first_search, const QString& style_name) {
  // The windows are built while the first search waits for answers.
  PrepareApplication(app, style_name);
  auto form1 = std::make_unique<TForm1>(nullptr, first_search);
  CreateDialogs(*form1);
  form1->ListFirstSearch();
  return form1;
}

std::unique_ptr<TForm1> StartUp(Application& app, FirstSearch& first_search, const remote::BrokerOptions& broker,
                                const QString& style_name) {
  auto form1 = StartUp(app, first_search, style_name);
  if (!broker.url.empty()) form1->UseBroker(broker);
  return form1;
}

std::unique_ptr<TForm1> StartUp(Application& app, const remote::BrokerOptions& broker, const QString& style_name) {
  PrepareApplication(app, style_name);
  auto form1 = std::make_unique<TForm1>(nullptr, broker);
  CreateDialogs(*form1);
  return form1;
}

}  // namespace nimbrel::app
