// The broker password in the Secret Service on Linux, through libsecret
// (credential_store.h). Before each use the service is pinged on the
// session bus with a short timeout, so that a desktop without a keyring, or
// a session without a bus, answers "not available" at once instead of
// leaving libsecret to wait for the bus's own time-out.
#include "remote/credential_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

namespace nimbrel::remote {

namespace {

constexpr int ping_timeout_ms = 3000;
constexpr const char* account_attribute = "account";

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "org.nimbrel.BrokerPassword";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0].name = account_attribute;
    made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return made;
  }();
  return &schema;
}

// The message of a GError, freed, without the D-Bus error's name.
std::string Consume(GError* error) {
  if (!error) return "an unknown failure";
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message ? error->message : "an unknown failure";
  g_error_free(error);
  while (!message.empty() && (message.back() == '.' || message.back() == '\n')) message.pop_back();
  return message;
}

bool HasSessionBus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  // GLib also finds the bus of a systemd user session by its socket.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace

std::string CredentialStoreUnavailable() {
  constexpr const char* no_store = "There is no Secret Service (a keyring such as GNOME Keyring or KWallet)";
  if (!HasSessionBus()) return std::string(no_store) + ": this session has no D-Bus session bus.";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return std::string(no_store) + ": the session bus cannot be reached (" + Consume(error) + ").";
  // Starts the service when the bus knows how, and waits a few seconds at most.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, ping_timeout_ms, nullptr, &error);
  g_object_unref(bus);
  if (!reply) return std::string(no_store) + " on the session bus (" + Consume(error) + ").";
  g_variant_unref(reply);
  return {};
}

CredentialResult StorePassword(const std::string& key, const std::string& password) {
  if (std::string why = CredentialStoreUnavailable(); !why.empty()) return {false, why};
  GError* error = nullptr;
  const std::string label = "Nimbrel broker " + key;
  if (!secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
                                  account_attribute, key.c_str(), nullptr))
    return {false, "The keyring did not keep the password (" + Consume(error) + ")."};
  return {true, {}};
}

StoredPassword LoadPassword(const std::string& key, Unlock unlock) {
  if (std::string why = CredentialStoreUnavailable(); !why.empty()) return {std::nullopt, why};
  GError* error = nullptr;
  if (unlock == Unlock::may_ask) {
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, account_attribute, key.c_str(), nullptr);
    if (error) return {std::nullopt, "The keyring did not give the password (" + Consume(error) + ")."};
    if (!found) return {};
    StoredPassword stored{std::string(found), {}};
    secret_password_free(found);
    return stored;
  }
  // Without unlocking: a locked item comes back without its secret.
  GHashTable* attributes = secret_attributes_build(Schema(), account_attribute, key.c_str(), nullptr);
  GList* items = secret_service_search_sync(nullptr, Schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) return {std::nullopt, "The keyring did not give the password (" + Consume(error) + ")."};
  StoredPassword stored;
  if (items) {
    auto* item = static_cast<SecretItem*>(items->data);
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      stored.password = std::string(bytes, length);
      secret_value_unref(value);
    } else {
      stored.why = "The keyring is locked: unlock it (log in to the desktop), or name a password file.";
    }
  }
  g_list_free_full(items, g_object_unref);
  return stored;
}

CredentialResult ForgetPassword(const std::string& key) {
  if (std::string why = CredentialStoreUnavailable(); !why.empty()) return {false, why};
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, account_attribute, key.c_str(), nullptr);
  if (error) return {false, "The keyring did not forget the password (" + Consume(error) + ")."};
  return {true, {}};
}

}  // namespace nimbrel::remote
