// The send command dialog: four characters sent to one listed station,
// followed by a fresh discovery in the main window.
#pragma once

#include <memory>
#include <optional>

#include "listed_stations.h"
#include "tool_dialog.h"

namespace Ui {
class TForm3;
}

namespace nimbrel::app {

inline constexpr const char* command_length_message = "Command Length of 4 characters!";

class TForm3 : public ToolDialog {
  Q_OBJECT

 public:
  // Hidden until opened; owned by `owner` and modal to it alone, so that
  // boxes without an owner stay usable while it is open. Its command goes
  // out on `runner`.
  TForm3(QWidget* owner, ExchangeRunner& runner);
  ~TForm3() override;

 public slots:
  void Button1Click();
  // A discovery may list the station anew, with new settings (auto refresh
  // under the open dialog): "Send" carries those.
  void StationsListed(const nimbrel::app::ListedStations& listed);

 protected:
  // Puts the keyboard in the command box.
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TForm3> ui;
};

}  // namespace nimbrel::app
