// Where the program's windows appear.
#pragma once

class QScreen;
class QWidget;

namespace nimbrel::app {

// Moves the window so that its frame, caption included, sits in the middle of
// the screen's available area; does nothing without a screen.
void CentreOnScreen(QWidget& window, const QScreen* screen);

}  // namespace nimbrel::app
