/*
 * Edits one station's label in a one-line field that starts with the current label selected.
 * accept checks the text with LabelProblem first. On a problem it shows a box and leaves the
 * dialog open. Otherwise it writes the label through the memory's Use, emits labelKept only when
 * Use reports success, and closes in every case.
 */
#include "label_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <string>

#include "core/plans/plan.h"
#include "core/text/address_text.h"
#include "message_box.h"

namespace nimbrel::app {

LabelDialog::LabelDialog(QWidget* owner, std::shared_ptr<SiteMemory> memory, const MacBytes& mac,
                         const QString& label)
    : QDialog(owner), memory_(std::move(memory)), mac_(mac), text_(new QLineEdit(label, this)) {
  setObjectName(QStringLiteral("LabelDialog"));
  // The dialog frees itself when closed, so its owner must not keep a pointer to it afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString mac_text = QString::fromStdString(MacText(mac));
  setWindowTitle(QStringLiteral("Label"));
  auto* prompt = new QLabel(QStringLiteral("&Label of %1 (empty clears it):").arg(mac_text), this);
  prompt->setTextFormat(Qt::PlainText);
  prompt->setBuddy(text_);
  text_->setObjectName(QStringLiteral("LabelText"));
  text_->setAccessibleName(QStringLiteral("Label of %1").arg(mac_text));
  // Typing replaces the whole old label.
  text_->selectAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &LabelDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &LabelDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(text_);
  layout->addWidget(buttons);
}

void LabelDialog::accept() {
  const std::string label = text_->text().toStdString();
  if (const auto problem = LabelProblem(label)) {
    ShowMessageBox({.icon = QMessageBox::Critical,
                    .caption = QStringLiteral("Label"),
                    .text = QStringLiteral("The label cannot be kept: %1").arg(QString::fromStdString(*problem)),
                    .buttons = QMessageBox::Ok,
                    .application_modal = false});
    // Skipping QDialog::accept keeps the dialog open with the typed text, ready to be corrected.
    return;
  }
  // A memory that fails has told so itself; the dialog closes either way.
  if (memory_->Use([&](store::Store& store) { store.SetLabel(mac_, label); }))
    emit labelKept(mac_, text_->text());
  QDialog::accept();
}

}  // namespace nimbrel::app
