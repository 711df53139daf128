// "Broker settings": how the window reaches far sites through an MQTT
// broker: its address, the user, the password, the authority that signed
// the broker's certificate and a client certificate with its key. Saved to
// the user's settings file (remote/client_settings.h), which nimbrel reads
// too; the password never goes there: the system's credential store keeps
// it when "Remember password" is ticked, otherwise it lives in memory until
// the program ends (broker_settings.h).
#pragma once

#include <QDialog>
#include <QString>

#include <string>

#include "remote/client_settings.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nimbrel::app {

class BrokerSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit BrokerSettingsDialog(QWidget* owner);

  // Shows the dialog modally; true when the user saved the settings.
  static bool Edit(QWidget* owner);

  QLineEdit& Broker() { return *broker_; }
  QLineEdit& User() { return *user_; }
  QLineEdit& Password() { return *password_; }
  QCheckBox& Remember() { return *remember_; }
  QLineEdit& CaFile() { return *cafile_; }
  QLineEdit& Cert() { return *cert_; }
  QLineEdit& Key() { return *key_; }
  // What keeps the settings from being saved, or the settings file's own
  // fault; hidden when there is none.
  QLabel& Problem() { return *problem_; }

 public slots:
  void accept() override;

 private:
  QLineEdit* AddFileField(const QString& label, const QString& name, const QString& object_name);
  void Browse(QLineEdit& field, const QString& caption);
  // Shows the problem and puts the keyboard on the field that has it.
  void Refuse(const QString& problem, QWidget* field);

  remote::ClientSettings kept_;  // as read: what the dialog does not show stays as it was
  std::string path_;
  std::string store_unavailable_;
  QLineEdit* broker_;
  QLineEdit* user_;
  QLineEdit* password_;
  QCheckBox* remember_;
  QLabel* remember_note_;
  QLineEdit* cafile_ = nullptr;
  QLineEdit* cert_ = nullptr;
  QLineEdit* key_ = nullptr;
  QLabel* problem_;
  QGridLayout* grid_;
};

}  // namespace nimbrel::app
