// What the two dialogs share: the window they are, where and how a showing
// puts them, the station they work on, and their one request at a time,
// sent on the exchange runner.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "exchange_runner.h"
#include "listed_stations.h"

class QShowEvent;

namespace nimbrel::app {

// A tool window with a close box only, of one size, in the program's font,
// owned by the main window and modal to it alone: the boxes without an owner
// that come up while a dialog is open ("Successful.", discovery's errors
// during an automatic refresh) are never blocked by it.
class ToolDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows the dialog modally for `station` and returns once it has closed.
  void ShowModalFor(const Station& station);

  // The station the dialog works on, read by each showing. It stays as it
  // was shown while the list is rebuilt under the open dialog, so that a
  // request reaches the station the user sees.
  std::optional<Station> cur_device;

  // Whether a request is out and its outcome has not come yet.
  bool RequestOut() const { return request_out_; }

 signals:
  // A request went out: the stations are to be listed again.
  void stationsChanged();

 protected:
  ToolDialog(QWidget* owner, ExchangeRunner& runner) : QDialog(owner), runner_(runner) {}

  // Once the controls are made: the frame, the size, modality and the font.
  void SetUpWindow(QSize size);

  // Runs each time the program shows the dialog, once it is centred and
  // has the keyboard.
  virtual void FormShow() = 0;

  // The exchange of one request, on the runner's thread: the answer's
  // bytes, none when none came. Throws NetworkError.
  using Request = std::function<std::vector<std::uint8_t>(const std::stop_token& stop)>;
  // Told on the GUI thread, whether or not the dialog is still open.
  using Answered = std::function<void(const std::vector<std::uint8_t>& answer)>;
  // Sends one request on the runner unless one is out already, with
  // `sending` disabled until its outcome has come; a failure is reported as
  // every handler's is. Nothing comes back when the program is closing.
  void Send(QWidget& sending, Request request, Answered answered);

  void showEvent(QShowEvent* event) override;

 private:
  ExchangeRunner& runner_;
  bool request_out_ = false;
};

}  // namespace nimbrel::app
