// The IP configuration dialog: a station's IPv4 settings, edited and sent to
// it by MAC, and below them the PC's own adapters to copy settings from.
#pragma once

#include <memory>
#include <optional>

#include "core/protocol/device.h"
#include "listed_stations.h"
#include "tool_dialog.h"

namespace Ui {
class TForm2;
}

namespace nimbrel::app {

inline constexpr const char* form2_caption = "IP configuration";
inline constexpr int form2_width = 353;
inline constexpr int form2_height = 181;
// The outer height, frame and caption included, once the adapters are read.
inline constexpr int form2_enlarged_height = 347;

class TForm2 : public ToolDialog {
  Q_OBJECT

 public:
  // Created hidden, owned by `owner` and modal to it alone; its requests go
  // out on `runner`.
  TForm2(QWidget* owner, ExchangeRunner& runner);
  ~TForm2() override;

 public slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void ComboBox1Change();
  void copy_buttonClick();

 signals:
  // A configuration request was sent, and whether the station acknowledged it.
  void configurationSent(const nimbrel::MacBytes& mac, const nimbrel::IPv4Settings& settings, bool acknowledged);

 protected:
  // Fills the boxes from the station.
  void FormShow() override;
  // A character typed into any address box; clears `key` to swallow it.
  void addressKeyPress(char16_t& key);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SendThroughAgent(const IPv4Settings& settings);
  void FillAdapterBoxes(int adapter);
  void SetOuterHeight(int height);

  std::unique_ptr<Ui::TForm2> ui;
  // The PC's adapters as the latest "Get configuration from current PC"
  // read them: item i of ComboBox1 stands for adapters[i + 1].
  AdapterTable adapters;
};

}  // namespace nimbrel::app
