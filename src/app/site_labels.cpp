/*
 * Looks up one kept label for each station in the default store file, for the saved list; the
 * store is open only for this call.
 */
#include "site_labels.h"

#include <QString>

#include "message_box.h"
#include "store/memory.h"
#include "store/store_location.h"

namespace nimbrel::app {

std::vector<std::string> StoredLabels(const std::vector<Announcement>& stations) {
  // A failure sentence becomes a warning box that is not application-modal.
  store::Memory memory(store::DefaultStoreFile(), [](const std::string& sentence) {
    ShowMessageBox({.icon = QMessageBox::Warning,
                    .caption = QStringLiteral("Save list"),
                    .text = QString::fromStdString(sentence) + QStringLiteral(" The list is saved without labels."),
                    .buttons = QMessageBox::Ok,
                    .application_modal = false});
  });
  return memory.LabelsOf(stations);
}

}  // namespace nimbrel::app
