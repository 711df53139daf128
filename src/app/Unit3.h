// The send command dialog: four characters sent to one listed station,
// followed by a fresh discovery in the main window.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>

#include "listed_stations.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace Ui {
class TForm3;
}

namespace nimbrel::app {

inline constexpr const char* command_length_message = "Command Length of 4 characters!";

class TForm3 : public QDialog {
  Q_OBJECT

 public:
  // Hidden until opened; owned by `owner` and modal to it alone, so that
  // boxes without an owner stay usable while it is open.
  explicit TForm3(QWidget* owner);
  ~TForm3() override;

  // Shows the dialog modally for `station` and returns once it has closed.
  void ShowModalFor(const Station& station);

  // The station the dialog was last opened for, as listed last; none until
  // it is first opened.
  std::optional<Station> cur_device;

  QLabel* Label1 = nullptr;
  QLineEdit* command = nullptr;
  QPushButton* Button1 = nullptr;

 signals:
  // A command went out: the stations are to be listed again.
  void stationsChanged();

 public slots:
  void Button1Click();
  // A discovery may list the station anew, with new settings (auto refresh
  // under the open dialog): "Send" carries those.
  void StationsListed(const nimbrel::app::ListedStations& listed);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();

  std::unique_ptr<Ui::TForm3> ui;
};

// The one send command dialog.
extern TForm3* Form3;

}  // namespace nimbrel::app
