// The visual styles the program carries, chosen by name at start-up.
#pragma once

#include <QString>

class QApplication;

namespace nimbrel::app {

// Applies the named style to the whole application: Fusion as the base,
// the style's palette and its style sheet from the program's resources.
// Returns false and changes nothing when no style of that name is carried
// (the caller reports "Style 'NAME' not found"). The resources are
// registered with the application object (application.cpp).
bool SelectStyle(QApplication& app, const QString& name);

}  // namespace nimbrel::app
