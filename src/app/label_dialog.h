// "Label...": asks for the chosen station's label, one line of plain text
// within nimbrel label's limits, and keeps it in the memory of the site; an
// empty text clears it.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

#include "core/protocol/messages.h"
#include "site_memory.h"

class QLineEdit;

namespace nimbrel::app {

class LabelDialog : public QDialog {
  Q_OBJECT

 public:
  LabelDialog(QWidget* owner, std::shared_ptr<SiteMemory> memory, const MacBytes& mac, const QString& label);

  QLineEdit& Text() { return *text_; }

 signals:
  // The label was kept ("" when cleared).
  void labelKept(const nimbrel::MacBytes& mac, const QString& label);

 public slots:
  void accept() override;

 private:
  std::shared_ptr<SiteMemory> memory_;
  MacBytes mac_;
  QLineEdit* text_;
};

}  // namespace nimbrel::app
