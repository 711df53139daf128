#include "startup.h"

#include <QMessageBox>
#include <QPushButton>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "apply_plan_form.h"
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
  // The drawn sizes keep the icon there when no SVG plugin is installed.
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/nimbrel-config-%1.png").arg(size), QSize(size, size));
  icon.addFile(QStringLiteral(":/icons/nimbrel-config.svg"));
  return icon;
}

Dialogs CreateDialogs(TForm1& main_window) {
  const Dialogs dialogs{new TForm2(&main_window), new TForm3(&main_window), new TApplyPlanForm(&main_window)};
  QObject::connect(&main_window, &TForm1::ipConfigurationRequested, dialogs.ip_configuration, &TForm2::ShowModalFor);
  QObject::connect(&main_window, &TForm1::sendCommandRequested, dialogs.send_command, &TForm3::ShowModalFor);
  QObject::connect(&main_window, &TForm1::stationsListed, dialogs.send_command, &TForm3::StationsListed);
  QObject::connect(&main_window, &TForm1::applyPlanRequested, dialogs.apply_plan, &TApplyPlanForm::ShowModalFor);
  // Discovery runs only as a click on "Refresh".
  QObject::connect(dialogs.ip_configuration, &TForm2::stationsChanged, main_window.Button1, &QPushButton::click);
  QObject::connect(dialogs.send_command, &TForm3::stationsChanged, main_window.Button1, &QPushButton::click);
  QObject::connect(dialogs.apply_plan, &TApplyPlanForm::stationsChanged, main_window.Button1, &QPushButton::click);
  return dialogs;
}

std::unique_ptr<TForm1> StartUp(Application& app, const QString& style_name) {
  SelectStyleOrReport(app, style_name);
  Application::SetTitle(QString::fromUtf8(application_title));
  QApplication::setWindowIcon(ProgramIcon());
  auto form1 = std::make_unique<TForm1>();
  CreateDialogs(*form1);
  return form1;
}

}  // namespace nimbrel::app
