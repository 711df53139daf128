// The broker settings dialog (broker_settings_dialog.h).
#include "broker_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>
#include <tuple>
#include <variant>

#include "broker_settings.h"
#include "file_names.h"
#include "remote/broker_connection.h"
#include "remote/credential_store.h"

namespace nimbrel::app {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
// Trimmed, so spaces around a field's text never reach the settings file.
std::string Std(const QString& text) { return text.trimmed().toStdString(); }

// A file name as the user sees it: the system's separators.
QString Shown(const std::string& path) { return QDir::toNativeSeparators(Text(path)); }

}  // namespace

// store_unavailable_ holds why the credential store cannot be used, and is empty when it can;
// path_ is read once and used both to load and to save.
BrokerSettingsDialog::BrokerSettingsDialog(QWidget* owner)
    : QDialog(owner),
      path_(remote::ClientSettingsPath()),
      store_unavailable_(remote::CredentialStoreUnavailable()),
      broker_(new QLineEdit(this)),
      user_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      remember_(new QCheckBox(QStringLiteral("R&emember password"), this)),
      remember_note_(new QLabel(this)),
      problem_(new QLabel(this)),
      grid_(new QGridLayout) {
  setObjectName(QStringLiteral("BrokerSettingsDialog"));
  setWindowTitle(QStringLiteral("Broker settings"));

  // Each call appends a caption and its field as a new grid row, with the caption as the field's
  // buddy so that its mnemonic focuses the field.
  const auto add = [&](const QString& label, QLineEdit* field, const QString& name, const QString& object_name) {
    auto* caption = new QLabel(label, this);
    caption->setBuddy(field);
    field->setObjectName(object_name);
    field->setAccessibleName(name);
    const int row = grid_->rowCount();
    grid_->addWidget(caption, row, 0);
    grid_->addWidget(field, row, 1);
  };
  add(QStringLiteral("&Broker address:"), broker_, QStringLiteral("Broker address"), QStringLiteral("BrokerAddress"));
  broker_->setPlaceholderText(QStringLiteral("mqtts://broker.example:8883"));
  broker_->setAccessibleDescription(QStringLiteral("mqtts://HOST or mqtts://HOST:PORT"));
  add(QStringLiteral("&User:"), user_, QStringLiteral("User"), QStringLiteral("BrokerUser"));
  add(QStringLiteral("&Password:"), password_, QStringLiteral("Password"), QStringLiteral("BrokerPassword"));
  password_->setEchoMode(QLineEdit::Password);
  remember_->setObjectName(QStringLiteral("RememberPassword"));
  remember_->setAccessibleName(QStringLiteral("Remember password"));
  remember_note_->setObjectName(QStringLiteral("RememberNote"));
  remember_note_->setTextFormat(Qt::PlainText);
  remember_note_->setWordWrap(true);
  // The checkbox and its note each take a new row of their own in the field column.
  grid_->addWidget(remember_, grid_->rowCount(), 1);
  grid_->addWidget(remember_note_, grid_->rowCount(), 1);
  cafile_ = AddFileField(QStringLiteral("&CA file:"), QStringLiteral("CA file"), QStringLiteral("CaFile"));
  cert_ = AddFileField(QStringLiteral("Client ce&rtificate:"), QStringLiteral("Client certificate"),
                       QStringLiteral("ClientCertificate"));
  key_ = AddFileField(QStringLiteral("Client &key:"), QStringLiteral("Client key"), QStringLiteral("ClientKey"));
  cert_->setAccessibleDescription(QStringLiteral("A client certificate (PEM), instead of or beside a password"));
  key_->setAccessibleDescription(QStringLiteral("The client certificate's private key (PEM)"));
  cafile_->setAccessibleDescription(
      QStringLiteral("The authority that signed the broker's certificate (PEM); empty: the system's"));

  // With the store available the note is hidden; otherwise the checkbox is disabled and the reason
  // appears in the note, the tooltip and the accessible description.
  if (store_unavailable_.empty()) {
    remember_->setAccessibleDescription(QStringLiteral("Keep the password in the system's credential store"));
    remember_note_->hide();
  } else {
    remember_->setEnabled(false);
    const QString why = QStringLiteral("The password cannot be remembered: %1 It is kept until the program ends.")
                            .arg(Text(store_unavailable_));
    remember_note_->setText(why);
    remember_->setToolTip(why);
    remember_->setAccessibleDescription(why);
  }

  problem_->setObjectName(QStringLiteral("Problem"));
  problem_->setAccessibleName(QStringLiteral("Problem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  problem_->setFocusPolicy(Qt::NoFocus);
  // Hidden until a refusal or an unreadable settings file fills it.
  problem_->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &BrokerSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BrokerSettingsDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid_);
  layout->addWidget(problem_);
  layout->addWidget(buttons);

  // The keyboard goes down the form in reading order, each Browse... after its field.
  const auto browse = [this](QLineEdit* field) {
    // Finds the button by the name AddFileField gives it, the field's object name followed by
    // "Browse"; if the two names differ, the lookup yields null.
    return findChild<QPushButton*>(field->objectName() + QStringLiteral("Browse"));
  };
  QWidget* const order[] = {broker_,
                            user_,
                            password_,
                            remember_,
                            cafile_,
                            browse(cafile_),
                            cert_,
                            browse(cert_),
                            key_,
                            browse(key_),
                            buttons->button(QDialogButtonBox::Ok),
                            buttons->button(QDialogButtonBox::Cancel)};
  // Each control is chained to the next one, so Tab follows the array's order.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // What the file keeps now; a file that cannot be read is replaced by saving.
  const auto read = remote::ReadClientSettings(path_);
  // An unreadable file leaves kept_ at its defaults, so the fields start empty and saving writes a
  // new file.
  if (const auto* why = std::get_if<std::string>(&read)) {
    problem_->setText(Text(*why) + QStringLiteral(" Saving replaces the file."));
    problem_->show();
  } else {
    kept_ = std::get<remote::ClientSettings>(read);
  }
  broker_->setText(Text(kept_.broker));
  user_->setText(Text(kept_.user));
  cafile_->setText(Shown(kept_.cafile));
  cert_->setText(Shown(kept_.cert));
  key_->setText(Shown(kept_.key));
  // Passwords are keyed by user and broker, so they are looked up only when the kept broker
  // address parses.
  if (const auto address = remote::ParseBrokerUrl(kept_.broker);
      std::holds_alternative<remote::BrokerAddress>(address)) {
    const std::string key = remote::CredentialKey(kept_.user, std::get<remote::BrokerAddress>(address));
    std::optional<std::string> password;
    // The checkbox starts ticked only when the store holds a password; a password given in this
    // run fills the field without ticking it.
    if (store_unavailable_.empty()) password = remote::LoadPassword(key).password;
    remember_->setChecked(password.has_value());
    if (!password) password = PasswordGivenThisRun(key);
    if (password) password_->setText(Text(*password));
  }
  broker_->setFocus();
}

// The Browse button's object name must agree with the lookup in the constructor that sets the tab
// order.
QLineEdit* BrokerSettingsDialog::AddFileField(const QString& label, const QString& name, const QString& object_name) {
  auto* field = new QLineEdit(this);
  field->setObjectName(object_name);
  field->setAccessibleName(name);
  auto* caption = new QLabel(label, this);
  caption->setBuddy(field);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  browse->setObjectName(object_name + QStringLiteral("Browse"));
  browse->setAccessibleName(QStringLiteral("Browse for %1").arg(name));
  // Not auto-default, so pressing Enter in the dialog does not trigger a Browse button.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, [this, field, name] { Browse(*field, name); });
  const int row = grid_->rowCount();
  grid_->addWidget(caption, row, 0);
  grid_->addWidget(field, row, 1);
  grid_->addWidget(browse, row, 2);
  return field;
}

void BrokerSettingsDialog::Browse(QLineEdit& field, const QString& caption) {
  const QString chosen = AskFileName(this, {.purpose = FileNameRequest::Purpose::open,
                                            .caption = caption,
                                            .filter = QStringLiteral("PEM files (*.pem *.crt *.key);;All files (*)")});
  // A cancelled choice leaves the field as it was.
  if (!chosen.isEmpty()) field.setText(QDir::toNativeSeparators(chosen));
  field.setFocus();
}

// Shows the reason and keeps the dialog open; a null field leaves the focus where it is.
void BrokerSettingsDialog::Refuse(const QString& problem, QWidget* field) {
  problem_->setText(problem);
  problem_->show();
  if (field) field->setFocus();
}

void BrokerSettingsDialog::accept() {
  // Starting from kept_ keeps the settings the form does not show, such as the password file.
  remote::ClientSettings settings = kept_;
  settings.broker = Std(broker_->text());
  settings.user = Std(user_->text());
  settings.cafile = Std(cafile_->text());
  settings.cert = Std(cert_->text());
  settings.key = Std(key_->text());

  std::optional<remote::BrokerAddress> address;
  // An empty broker is allowed; then there is no credential key, and the password is neither
  // stored nor kept.
  if (!settings.broker.empty()) {
    const auto parsed = remote::ParseBrokerUrl(settings.broker);
    if (const auto* why = std::get_if<std::string>(&parsed))
      return Refuse(QStringLiteral("Broker address: %1").arg(Text(*why)), broker_);
    address = std::get<remote::BrokerAddress>(parsed);
    if (!address->tls)
      return Refuse(QStringLiteral("Broker address: mqtt:// sends the password and the requests unencrypted; use "
                                   "mqtts://."),
                    broker_);
  }
  // Each named file must exist as a file; an empty field means none and passes.
  for (const auto& [field, value, name] :
       {std::tuple{cafile_, &settings.cafile, "The CA file"},
        std::tuple{cert_, &settings.cert, "The client certificate"}, std::tuple{key_, &settings.key, "The client key"}})
    if (!value->empty() && !QFileInfo(Text(*value)).isFile())
      return Refuse(QStringLiteral("%1 %2 does not exist.").arg(QLatin1String(name), Shown(*value)), field);
  // A key alone is refused; a certificate alone is allowed.
  if (!settings.key.empty() && settings.cert.empty())
    return Refuse(QStringLiteral("A client key needs its client certificate."), cert_);
  // Formatting is checked before the credential store is touched, so a refusal here changes
  // nothing.
  if (const auto text = remote::FormatClientSettings(settings); text.index() == 1)
    return Refuse(QStringLiteral("The settings cannot be saved: %1").arg(Text(std::get<1>(text))), nullptr);

  // The password first: when the store refuses it, nothing has changed yet.
  const std::string password = password_->text().toStdString();
  if (address) {
    const std::string key = remote::CredentialKey(settings.user, *address);
    // Stored only when the store can be used, the box is ticked and a password was typed.
    if (remember_->isEnabled() && remember_->isChecked() && !password.empty()) {
      const remote::CredentialResult stored = remote::StorePassword(key, password);
      if (!stored.ok)
        return Refuse(QStringLiteral("The password was not remembered: %1 Untick \"Remember password\" to keep it "
                                     "until the program ends.")
                          .arg(Text(stored.why)),
                      remember_);
    } else if (store_unavailable_.empty()) {
      // Not to be remembered: the store forgets what it kept.
      if (const remote::CredentialResult forgotten = remote::ForgetPassword(key); !forgotten.ok)
        return Refuse(QStringLiteral("The stored password could not be forgotten: %1").arg(Text(forgotten.why)),
                      remember_);
    }
    // After storing or forgetting, this run keeps the typed password, or forgets it when the field
    // is empty; with the box unticked and the store available, any stored password has just been
    // forgotten.
    KeepPasswordForThisRun(key, password.empty() ? std::nullopt : std::optional<std::string>(password));
  }

  // The file is saved last; a failure here leaves the password steps above already carried out.
  if (const std::string why = remote::SaveClientSettings(settings, path_); !why.empty())
    return Refuse(QStringLiteral("The settings were not saved: %1").arg(Text(why)), nullptr);
  // kept_ follows the saved file.
  kept_ = settings;
  QDialog::accept();
}

// Modal; true only when OK saved the settings.
bool BrokerSettingsDialog::Edit(QWidget* owner) {
  BrokerSettingsDialog dialog(owner);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace nimbrel::app
