// What the two dialogs share (tool_dialog.h).
#include "tool_dialog.h"

#include <QShowEvent>

#include "application.h"
#include "form_font.h"
#include "window_placement.h"

namespace nimbrel::app {

void ToolDialog::SetUpWindow(QSize size) {
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowModality(Qt::WindowModal);
  setFixedSize(size);
  ApplyFormFont(*this);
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
