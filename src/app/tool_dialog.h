// What the two dialogs share: the window they are, and where and how a
// showing puts them.
#pragma once

#include <QDialog>

class QShowEvent;

namespace nimbrel::app {

// A tool window with a close box only, of one size, in the program's font,
// owned by the main window and modal to it alone: the boxes without an owner
// that come up while a dialog is open ("Successful.", discovery's errors
// during an automatic refresh) are never blocked by it.
class ToolDialog : public QDialog {
  Q_OBJECT

 protected:
  explicit ToolDialog(QWidget* owner) : QDialog(owner) {}

  // Once the controls are made: the frame, the size, modality and the font.
  void SetUpWindow(QSize size);

  // Runs each time the program shows the dialog, once it is centred and
  // has the keyboard.
  virtual void FormShow() = 0;

  void showEvent(QShowEvent* event) override;
};

}  // namespace nimbrel::app
