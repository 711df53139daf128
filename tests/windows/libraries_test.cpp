// The C libraries built for Windows by scripts/build-windows-libs (SQLite,
// OpenSSL, libmosquitto), linked statically as the programs will link them,
// and used under Wine as they will be: a store file in WAL mode, a TLS client
// context, an MQTT 5 client with its own network thread.
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string QueryText(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  std::string text = "(error)";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* value = sqlite3_column_text(statement, 0);
    text = value ? reinterpret_cast<const char*>(value) : "(null)";
  }
  sqlite3_finalize(statement);
  return text;
}

TEST(WindowsLibraries, SqliteKeepsAFileInWalMode) {
  EXPECT_STREQ(sqlite3_libversion(), SQLITE_VERSION);
  EXPECT_TRUE(sqlite3_threadsafe());
  const auto path = std::filesystem::temp_directory_path() / "nimbrel-libraries-test.sqlite3";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(QueryText(db, "PRAGMA journal_mode=WAL"), "wal");
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE station(mac TEXT PRIMARY KEY, label TEXT);"
                             "INSERT INTO station VALUES('00:11:22:33:44:55', 'Roof north');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  ASSERT_EQ(sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(QueryText(db, "SELECT label FROM station"), "Roof north");
  EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(db);
  std::filesystem::remove(path);
}

TEST(WindowsLibraries, OpensslMakesATlsClientContext) {
  EXPECT_EQ(OpenSSL_version_num(), static_cast<unsigned long>(OPENSSL_VERSION_NUMBER));
  // The configuration folder is one only an administrator may write.
  EXPECT_STREQ(OpenSSL_version(OPENSSL_DIR), "OPENSSLDIR: \"C:/Program Files/Common Files/SSL\"");
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION), 1);
  EXPECT_EQ(SSL_CTX_load_verify_locations(context, "C:\\no such folder\\ca.pem", nullptr), 0);
  SSL_CTX_free(context);
}

TEST(WindowsLibraries, MosquittoIsAnMqtt5ClientWithTlsAndThreads) {
  ASSERT_EQ(mosquitto_lib_init(), MOSQ_ERR_SUCCESS);
  int major = 0, minor = 0, revision = 0;
  EXPECT_EQ(mosquitto_lib_version(&major, &minor, &revision), LIBMOSQUITTO_VERSION_NUMBER);
  mosquitto* client = mosquitto_new("nimbrel-libraries-test", true, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5), MOSQ_ERR_SUCCESS);
  // Built with TLS: a CA file that does not exist is refused, not ignored.
  EXPECT_EQ(mosquitto_tls_set(client, "C:\\no such folder\\ca.pem", nullptr, nullptr, nullptr, nullptr),
            MOSQ_ERR_INVAL);
  // Built with threads: the network loop runs in a thread of its own (which
  // waits for a connection; told to disconnect, it ends).
  EXPECT_EQ(mosquitto_loop_start(client), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(mosquitto_disconnect(client), MOSQ_ERR_NO_CONN);
  EXPECT_EQ(mosquitto_loop_stop(client, false), MOSQ_ERR_SUCCESS);
  mosquitto_destroy(client);
  mosquitto_lib_cleanup();
}

}  // namespace
