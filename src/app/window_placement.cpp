// Where the program's windows appear (window_placement.h).
#include "window_placement.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace nimbrel::app {

void CentreOnScreen(QWidget& window, const QScreen* screen) {
  if (screen == nullptr) return;
  // Centres the frame size within availableGeometry, which leaves out taskbars; move takes the
  // frame's top-left corner, so the caption is included.
  window.move(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.frameGeometry().size(), screen->availableGeometry())
          .topLeft());
}

}  // namespace nimbrel::app
