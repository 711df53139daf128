// What the two dialogs share (tool_dialog.h).
#include "tool_dialog.h"

#include <QShowEvent>

#include <exception>
#include <utility>

#include "application.h"
#include "form_font.h"
#include "window_placement.h"

namespace nimbrel::app {

void ToolDialog::ShowModalFor(const Station& station) {
  cur_device = station;
  exec();
}

void ToolDialog::SetUpWindow(QSize size) {
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowModality(Qt::WindowModal);
  setFixedSize(size);
  ApplyFormFont(*this);
}

void ToolDialog::Send(QWidget& sending, Request request, Answered answered) {
  if (request_out_) return;
  request_out_ = true;
  sending.setEnabled(false);
  QWidget* const button = &sending;  // a control of this dialog
  // The dialog outlives the runner's exchanges: the main window that owns
  // both ends the runner first.
  runner_.Run([this, button, request = std::move(request),
               answered = std::move(answered)](const std::stop_token& stop) mutable {
    std::vector<std::uint8_t> answer;
    std::exception_ptr failure;
    try {
      answer = request(stop);
    } catch (...) {
      failure = std::current_exception();
    }
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        this,
        [this, button, answer = std::move(answer), failure, answered = std::move(answered)] {
          request_out_ = false;
          button->setEnabled(true);
          RunReported([&] {
            if (failure) std::rethrow_exception(failure);
            answered(answer);
          });
        },
        Qt::QueuedConnection);
  });
}

void ToolDialog::showEvent(QShowEvent* event) {
  // Shown again by the window system (restored, say): left where it is.
  const bool by_program = !event->spontaneous();
  if (by_program) CentreOnScreen(*this, parentWidget() != nullptr ? parentWidget()->screen() : screen());
  QDialog::showEvent(event);
  if (!by_program) return;
#ifdef Q_OS_WIN
  // Windows shows a tool window without activating it; the dialog is modal,
  // so it is where the keyboard must go.
  activateWindow();
#endif
  RunReported([this] { FormShow(); });
}

}  // namespace nimbrel::app
