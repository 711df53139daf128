// The IP configuration dialog: a station's IPv4 settings, edited and sent to
// it by MAC, and below them the PC's own adapters to copy settings from.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>

#include "core/device.h"
#include "listed_stations.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TForm2;
}

namespace nimbrel::app {

inline constexpr const char* form2_caption = "IP configuration";
inline constexpr int form2_width = 353;
inline constexpr int form2_height = 181;
// The outer height, frame and caption included, once the adapters are read.
inline constexpr int form2_enlarged_height = 347;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // Created hidden, owned by `owner` and modal to it alone.
  explicit TForm2(QWidget* owner);
  ~TForm2() override;

  // Shows the dialog modally for `station` and returns once it has closed.
  void ShowModalFor(const Station& station);

  // The station the dialog works on, read by each showing. It stays as it
  // was shown while the list is rebuilt under the open dialog, so that a
  // request reaches the station the user sees.
  std::optional<Station> cur_device;

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* lip = nullptr;
  QLineEdit* mask = nullptr;
  QLineEdit* gw = nullptr;
  QLineEdit* dns = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* ad_ip = nullptr;
  QLineEdit* ad_mask = nullptr;
  QLineEdit* ad_gw = nullptr;
  QPushButton* copy_button = nullptr;
  QLineEdit* ad_dns = nullptr;

 signals:
  // A request went out: the stations are to be listed again.
  void stationsChanged();

 public slots:
  void FormShow();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void ComboBox1Change();
  void copy_buttonClick();

 protected:
  // Each clears `key` to swallow the character typed.
  void lipKeyPress(char16_t& key);
  void maskKeyPress(char16_t& key);
  void gwKeyPress(char16_t& key);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FillAdapterBoxes(int adapter);
  void SetOuterHeight(int height);

  std::unique_ptr<Ui::TForm2> ui;
  // The PC's adapters as the latest "Get configuration from current PC"
  // read them: item i of ComboBox1 stands for adapters[i + 1].
  AdapterTable adapters;
};

// The one IP configuration dialog.
extern TForm2* Form2;

}  // namespace nimbrel::app
