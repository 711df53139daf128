// The broker settings dialog, offscreen: what it shows of the settings file,
// what it refuses and says why, what it saves (the file byte for byte, never
// the password), the password kept in the credential store or for this run
// only, and that every control can be reached and named. Run once with a
// private Secret Service (NIMBREL_TEST_CREDENTIAL_STORE=1) and once without.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "app_test_support.h"
#include "broker_settings.h"
#include "broker_settings_dialog.h"
#include "file_names.h"
#include "remote/broker_connection.h"
#include "remote/client_settings.h"
#include "remote/credential_store.h"

using nimbrel::app::BrokerSettingsDialog;

namespace {

// Windows always has its Credential Manager (Wine's too); Linux has a Secret
// Service when with_private_keyring.sh made one.
bool StoreExpected() {
#ifdef Q_OS_WIN
  return true;
#else
  // Only the exact value "1" counts as a store being present; an unset variable or any other value
  // means no store, and initTestCase then empties the session bus variables.
  return qEnvironmentVariable("NIMBREL_TEST_CREDENTIAL_STORE") == QStringLiteral("1");
#endif
}

// Returns the whole file as bytes, or an empty array when the file cannot be opened, for example
// when init removed it and nothing saved it again.
QByteArray Slurp(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

// Each test uses the one settings file at settings_path_, which initTestCase places inside folder_
// and init deletes before every test, so no test sees what another saved.
class BrokerSettingsDialogTests : public QObject {
  Q_OBJECT

 private:
  // Removed with the test object; it holds the configuration root and the PEM files that Pem
  // writes.
  QTemporaryDir folder_;
  // Set once by initTestCase, after the environment has been pointed at folder_.
  QString settings_path_;

  // Parent folders are created first, because the settings path may lie in subfolders of the
  // configuration root that do not exist yet. A failed open fails the test, but the caller goes
  // on.
  void Write(const QByteArray& text) {
    std::filesystem::create_directories(std::filesystem::path(settings_path_.toStdString()).parent_path());
    QFile file(settings_path_);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  // Writes only a BEGIN line, which is enough for a file that exists. The path is returned even if
  // the write failed.
  QString Pem(const QString& name) {
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("-----BEGIN CERTIFICATE-----\n");
    return path;
  }
  // Shows the dialog and waits for it only when it is hidden, so tests that showed it already are
  // not shown twice. OK is taken from the first QDialogButtonBox child.
  static void ClickOk(BrokerSettingsDialog& dialog) {
    if (!dialog.isVisible()) {
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }

 private slots:
  // The environment must be set before ClientSettingsPath is called, because that path is derived
  // from APPDATA or XDG_CONFIG_HOME.
  void initTestCase() {
    QVERIFY(folder_.isValid());
    // The settings file of this test's own; without a store, no session bus at all.
#ifdef Q_OS_WIN
    qputenv("APPDATA", QDir::toNativeSeparators(folder_.path()).toLocal8Bit());
#else
    qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
    if (!StoreExpected()) {
      // With both variables empty, no session bus can be reached, so the run without a store
      // really has none.
      qputenv("DBUS_SESSION_BUS_ADDRESS", "");
      qputenv("XDG_RUNTIME_DIR", "");
    }
#endif
    settings_path_ = QString::fromStdString(nimbrel::remote::ClientSettingsPath());
    // Ensures the tests never write outside the temporary folder.
    QVERIFY(settings_path_.startsWith(QDir::toNativeSeparators(folder_.path())));
  }

  void init() { QFile::remove(settings_path_); }

  // Saving rewrites the whole file under a header line and keeps the site line, which the dialog
  // does not show. The CA path is written in native separators.
  void showsTheFileAndKeepsWhatItDoesNotShow() {
    const QString ca = Pem(QStringLiteral("ca.pem"));
    Write("broker = mqtts://broker.example:8884\nsite = north\nuser = tech\ncafile = " + ca.toUtf8() + "\n");
    BrokerSettingsDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Broker settings"));
    QCOMPARE(dialog.Broker().text(), QStringLiteral("mqtts://broker.example:8884"));
    QCOMPARE(dialog.User().text(), QStringLiteral("tech"));
    QCOMPARE(dialog.CaFile().text(), QDir::toNativeSeparators(ca));
    QCOMPARE(dialog.Password().echoMode(), QLineEdit::Password);
    QVERIFY(dialog.Problem().isHidden());

    dialog.User().setText(QStringLiteral("viewer"));
    ClickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The site it does not show stays as it was; files in the system's own
    // form.
    QCOMPARE(Slurp(settings_path_),
             "# Nimbrel's broker settings. The password is never kept here.\n"
             "broker = mqtts://broker.example:8884\n"
             "site = north\n"
             "user = viewer\n"
             "cafile = " +
                 QDir::toNativeSeparators(ca).toUtf8() + "\n");
  }

  // Each row holds the typed broker, CA file and key, the start of the expected problem text, and
  // the objectName of the field that should get focus.
  void refusesWhatCannotWorkAndSaysWhy_data() {
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("cafile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("focus");
    QTest::newRow("not mqtts") << "http://b"
                               << ""
                               << ""
                               << "Broker address: "
                               << "BrokerAddress";
    // A port of 0 is refused as if no port were given.
    QTest::newRow("no port") << "mqtts://b:0"
                             << ""
                             << ""
                             << "Broker address: "
                             << "BrokerAddress";
    QTest::newRow("plain mqtt") << "mqtt://b"
                                << ""
                                << ""
                                << "Broker address: mqtt:// sends the password"
                                << "BrokerAddress";
    QTest::newRow("missing CA file") << "mqtts://b"
                                     << "/nowhere/ca.pem"
                                     << ""
                                     << "The CA file "
                                     << "CaFile";
    QTest::newRow("key alone") << "mqtts://b"
                               << ""
                               << "key.pem"
                               << "A client key needs its client certificate."
                               << "ClientCertificate";
  }
  // Whatever is refused, the dialog stays open, the problem is shown, and the settings file keeps
  // its bytes.
  void refusesWhatCannotWorkAndSaysWhy() {
    QFETCH(QString, broker);
    QFETCH(QString, cafile);
    QFETCH(QString, key);
    QFETCH(QString, says);
    QFETCH(QString, focus);
    Write("user = tech\n");
    BrokerSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.Broker().setText(broker);
    dialog.CaFile().setText(cafile);
    // An empty key stays empty. Otherwise a real PEM file is written, so that the only fault left
    // is the missing client certificate.
    dialog.Key().setText(key.isEmpty() ? key : Pem(key));
    ClickOk(dialog);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.Problem().isVisible());
    QVERIFY2(dialog.Problem().text().startsWith(says), qPrintable(dialog.Problem().text()));
    // Focus moves to the field at fault.
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(Slurp(settings_path_), QByteArray("user = tech\n"));
  }

  // The password line is reported with its line number. Saving drops it, along with everything
  // else the file held, leaving only the header and the broker.
  void aBrokenFileIsSaidAndReplaced() {
    Write("user = tech\npassword = secret\n");
    BrokerSettingsDialog dialog(nullptr);
    QVERIFY(dialog.Problem().text().contains(QStringLiteral("line 2: a password is never written here")));
    QVERIFY(dialog.Problem().text().endsWith(QStringLiteral("Saving replaces the file.")));
    dialog.Broker().setText(QStringLiteral("mqtts://b"));
    ClickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Slurp(settings_path_),
             QByteArray("# Nimbrel's broker settings. The password is never kept here.\nbroker = mqtts://b\n"));
  }

  // The broker set below names no port, yet the key carries 8883. The password is therefore stored
  // under the address's default port.
  void thePasswordGoesToTheStoreOrStaysForThisRun() {
    const std::string key = "tech@broker.example:8883";
    // Forgets first, so that an entry left by an earlier run cannot make the later LoadPassword
    // pass.
    nimbrel::remote::ForgetPassword(key);
    {
      BrokerSettingsDialog dialog(nullptr);
      QCOMPARE(dialog.Remember().isEnabled(), StoreExpected());
      const QLabel* note = dialog.findChild<QLabel*>(QStringLiteral("RememberNote"));
      if (StoreExpected()) {
        QVERIFY(note->isHidden());
      } else {
        // Why not, where the user and a screen reader find it.
        QVERIFY(note->text().startsWith(QStringLiteral("The password cannot be remembered: There is no Secret")));
        QCOMPARE(dialog.Remember().accessibleDescription(), note->text());
      }
      dialog.Broker().setText(QStringLiteral("mqtts://broker.example"));
      dialog.User().setText(QStringLiteral("tech"));
      dialog.Password().setText(QStringLiteral("s3cret pass"));
      // Remember is ticked only when a store is expected; without one it is disabled.
      dialog.Remember().setChecked(StoreExpected());
      ClickOk(dialog);
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // The password never reaches the file, yet LoadBrokerSettings still returns it, from the store
    // or from this run.
    QVERIFY(!Slurp(settings_path_).contains("s3cret"));
    QCOMPARE(nimbrel::app::LoadBrokerSettings().password, std::optional<std::string>("s3cret pass"));
    QCOMPARE(nimbrel::remote::LoadPassword(key).password,
             StoreExpected() ? std::optional<std::string>("s3cret pass") : std::nullopt);
#ifndef Q_OS_WIN
    // The file must be readable and writable by its owner only: mode 0600.
    struct stat facts {};
    QCOMPARE(::stat(settings_path_.toLocal8Bit().constData(), &facts), 0);
    QCOMPARE(facts.st_mode & 0777, 0600u);
#endif
    // Shown again; not remembered any more: the store forgets it, this run keeps it.
    BrokerSettingsDialog again(nullptr);
    QCOMPARE(again.Password().text(), QStringLiteral("s3cret pass"));
    // Remember shows ticked only when the password really is in the store.
    QCOMPARE(again.Remember().isChecked(), StoreExpected());
    again.Remember().setChecked(false);
    ClickOk(again);
    QCOMPARE(nimbrel::remote::LoadPassword(key).password, std::nullopt);
    QCOMPARE(nimbrel::app::PasswordGivenThisRun(key), std::optional<std::string>("s3cret pass"));
    // Clears this run's password so it does not outlive the test.
    nimbrel::app::KeepPasswordForThisRun(key, std::nullopt);
  }

  // A stub file-name handler stands in for the file dialog and returns the PEM file just written.
  void browseFillsTheFieldAndCancelChangesNothing() {
    Write("user = tech\n");
    const QString chosen = Pem(QStringLiteral("client.pem"));
    nimbrel::app::SetFileNameHandler([&](const nimbrel::app::FileNameRequest&) { return chosen; });
    BrokerSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ClientCertificateBrowse")), Qt::LeftButton);
    // Reset before any check, because a failing QCOMPARE returns early and would leave a handler
    // that captures the local `chosen` by reference.
    nimbrel::app::SetFileNameHandler({});
    QCOMPARE(dialog.Cert().text(), QDir::toNativeSeparators(chosen));
    // Escape rejects the dialog. The browsed path is not saved, and the file keeps its bytes.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Slurp(settings_path_), QByteArray("user = tech\n"));
  }

  // No settings file is written here, so the dialog opens on an empty form.
  void everyControlIsNamedAndTheKeyboardGoesDownTheForm() {
    BrokerSettingsDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(nimbrel::app::test::UnnamedFocusable(nimbrel::app::test::AccessibleWalk(dialog)), QStringList());
    QCOMPARE(QApplication::focusWidget(), &dialog.Broker());
    QStringList order;
    QWidget* at = &dialog.Broker();
    // The focus chain is circular, so the walk starts and stops at Broker. Only visible widgets
    // that take Tab focus are listed; a widget without an objectName, such as OK or Cancel, is
    // named by its accessibleName.
    do {
      if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(&dialog))
        order << (at->objectName().isEmpty() ? at->accessibleName() : at->objectName());
      at = at->nextInFocusChain();
    } while (at != &dialog.Broker());
    QCOMPARE(order, (QStringList{"BrokerAddress", "BrokerUser", "BrokerPassword", "RememberPassword", "CaFile",
                                 "CaFileBrowse", "ClientCertificate", "ClientCertificateBrowse", "ClientKey",
                                 "ClientKeyBrowse", "OK", "Cancel"}));
    // Each field has its label's mnemonic.
    for (const auto& [letter, field] :
         {std::pair{Qt::Key_B, &dialog.Broker()}, std::pair{Qt::Key_U, &dialog.User()},
          std::pair{Qt::Key_P, &dialog.Password()}, std::pair{Qt::Key_C, &dialog.CaFile()},
          std::pair{Qt::Key_R, &dialog.Cert()}, std::pair{Qt::Key_K, &dialog.Key()}}) {
      // Each Alt+letter must put focus in the field whose label carries that mnemonic.
      QTest::keyClick(&dialog, letter, Qt::AltModifier);
      QCOMPARE(QApplication::focusWidget(), field);
    }
  }
};

// Expands to the test program's main function, running this class.
NIMBREL_APP_TEST_MAIN(BrokerSettingsDialogTests)
#include "broker_settings_dialog_tests.moc"
