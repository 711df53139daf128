// The steps of start-up that come before the event loop.
#pragma once

#include <QIcon>
#include <QString>

#include <memory>

#include "application.h"
#include "remote/broker_options.h"

namespace nimbrel::app {

inline constexpr const char* default_style_name = "Ruby Graphite";

// Selects the style by name; when the program carries none of that name,
// says so in a box with one close button and keeps the standard look.
void SelectStyleOrReport(Application& app, const QString& name);

// The program icon, from the vector artwork and its drawn sizes.
QIcon ProgramIcon();

class TForm1;
class TForm2;
class TForm3;
class TApplyPlanForm;
class FirstSearch;

struct Dialogs {
  TForm2* ip_configuration;
  TForm3* send_command;
  TApplyPlanForm* apply_plan;
};

// Creates the dialogs hidden, owned by the main window, and connects the main
// window's requests for them and their word that the stations changed, which
// clicks "Refresh": the one place where the windows meet.
Dialogs CreateDialogs(TForm1& main_window);

// Style, application title, then the main window and its dialogs, hidden,
// built while the first discovery runs; then its stations are listed. The main window is returned
// unshown; the dialogs live as long as it does.
std::unique_ptr<TForm1> StartUp(Application& app, FirstSearch& first_search,
                                const QString& style_name = QString::fromUtf8(default_style_name));
// The same, offering the broker's sites in "Search on" when its url is given.
std::unique_ptr<TForm1> StartUp(Application& app, FirstSearch& first_search, const remote::BrokerOptions& broker,
                                const QString& style_name = QString::fromUtf8(default_style_name));
// The window on the far site `broker.site`, listed through its agent.
std::unique_ptr<TForm1> StartUp(Application& app, const remote::BrokerOptions& broker,
                                const QString& style_name = QString::fromUtf8(default_style_name));
// The same with a first discovery that begins now.
std::unique_ptr<TForm1> StartUp(Application& app, const QString& style_name = QString::fromUtf8(default_style_name));

}  // namespace nimbrel::app
