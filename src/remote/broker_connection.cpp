// The MQTT 5 connection through libmosquitto (broker_connection.h).
#include "remote/broker_connection.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "remote/tls_check.h"

namespace nimbrel::remote {

namespace {

// std::call_once runs mosquitto_lib_init once per process, even when connections are built on
// several threads at once; the constructor calls this before mosquitto_new.
void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// Gives the sentence for a CONNACK reason code, used in Failure's refusal message. The unavailable
// and busy codes share one sentence, and any other code falls back to libmosquitto's own reason
// string.
std::string RefusalText(int reason) {
  switch (reason) {
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
      return "wrong user name or password";
    case MQTT_RC_NOT_AUTHORIZED:
      return "not allowed (a wrong user name or password, or a user the broker does not let in)";
    case MQTT_RC_BANNED:
      return "this client is banned";
    case MQTT_RC_CLIENTID_NOT_VALID:
      return "the client's id is not accepted";
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
      return "the broker is unavailable or busy";
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
      return "the broker does not speak MQTT 5";
    default:
      return mosquitto_reason_string(reason);
  }
}

// Turns any result other than success into a RemoteError of kind other, such as "Subscribing to
// a/# failed: " followed by libmosquitto's error text and a full stop.
void Check(int code, const std::string& what) {
  if (code != MOSQ_ERR_SUCCESS)
    throw RemoteError(FailureKind::other, what + " failed: " + mosquitto_strerror(code) + ".");
}

// One turn of libmosquitto's loop. Packets that OpenSSL has read already
// are not seen by the loop's wait on the socket, so they are read at once.
int Turn(mosquitto* handle, int timeout_ms) {
  // mosquitto_loop_read reads up to one packet without waiting on the socket; otherwise
  // mosquitto_loop waits up to timeout_ms for the socket.
  if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(handle)); ssl && SSL_pending(ssl) > 0)
    return mosquitto_loop_read(handle, 1);
  return mosquitto_loop(handle, timeout_ms, 1);
}

}  // namespace

std::variant<BrokerAddress, std::string> ParseBrokerUrl(std::string_view url) {
  BrokerAddress address;
  std::string_view rest;
  if (url.starts_with("mqtts://")) {
    rest = url.substr(8);
  } else if (url.starts_with("mqtt://")) {
    rest = url.substr(7);
    address.tls = false;
    address.port = default_plain_port;
  } else {
    // Only the first 200 characters of the url are echoed back.
    return "'" + std::string(url.substr(0, 200)) + "' is not a broker's address: write mqtts://HOST[:PORT].";
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host = rest;
  // Brackets keep an IPv6 address's colons out of the port split: "[::1]:8883" gives host "::1"
  // and leaves ":8883" for the port check.
  if (rest.starts_with('[')) {  // [IPv6]:port
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return "'" + std::string(url) + "' has an unclosed '['.";
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ':') return "'" + std::string(url) + "' has text after its ']'.";
    rest = rest.empty() ? rest : rest.substr(0);
  } else {
    // Without brackets, the last ':' starts the port. rest keeps that ':' so the check below can
    // strip it.
    const auto colon = rest.rfind(':');
    host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (!rest.empty()) {
    // substr(1) drops the leading ':'. Allowing at most five digits keeps std::stoi within int
    // range, and "0" or "70000" then fail the 1 to 65535 check.
    const std::string digits(rest.substr(1));
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) < 1 || std::stoi(digits) > 65535)
      return "'" + std::string(url.substr(0, 200)) + "' has no port from 1 to 65535 after its ':'.";
    address.port = std::stoi(digits);
  }
  if (host.empty() || host.find_first_of("/?#@ ") != std::string_view::npos)
    return "'" + std::string(url.substr(0, 200)) + "' names no host: write mqtts://HOST[:PORT].";
  address.host = std::string(host);
  return address;
}

// Any ':' in the host means IPv6, which gets brackets so that ParseBrokerUrl can read the text
// back: host "::1" with port 8883 gives "[::1]:8883".
std::string BrokerText(const BrokerAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

// Binary mode leaves a CRLF file's '\r' on the line, and it is stripped below. An empty file fails
// getline with eof set, so it yields an empty password rather than an error.
std::string ReadPasswordFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || (!std::getline(file, line) && !file.eof()))
    throw RemoteError(FailureKind::other, "The password file " + path + " cannot be read: " +
                                              std::strerror(errno) + ".");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// this is handed to mosquitto_new as its user data, and every static callback casts it back, so
// the object's address must stay valid while handle_ lives; copying is deleted. An empty client id
// passes nullptr, and clean session is true.
BrokerConnection::BrokerConnection(BrokerSettings settings) : settings_(std::move(settings)) {
  InitialiseLibrary();
  handle_ = mosquitto_new(settings_.client_id.empty() ? nullptr : settings_.client_id.c_str(), true, this);
  if (!handle_) throw RemoteError(FailureKind::other, "The MQTT client could not be created: out of memory.");
  mosquitto_int_option(handle_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  // Small packets at once: Nagle's wait for the peer's delayed acknowledgement
  // would add 40 ms to a request's round trip.
  mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(handle_, OnConnect);
  mosquitto_disconnect_v5_callback_set(handle_, OnDisconnect);
  mosquitto_message_v5_callback_set(handle_, OnMessage);
  mosquitto_subscribe_v5_callback_set(handle_, OnSubscribe);
  mosquitto_publish_v5_callback_set(handle_, OnPublish);
  mosquitto_log_callback_set(handle_, OnLog);
  // The password is optional; a user without one sends the user name alone.
  if (!settings_.user.empty())
    Check(mosquitto_username_pw_set(handle_, settings_.user.c_str(),
                                    settings_.password ? settings_.password->c_str() : nullptr),
          "Setting the user name");
  // Without a cafile, the system's certificates are used, both through MOSQ_OPT_TLS_USE_OS_CERTS
  // and the /etc/ssl/certs directory. An empty key falls back to the cert path, for a file that
  // holds both.
  if (settings_.address.tls) {
    const char* cert = settings_.cert.empty() ? nullptr : settings_.cert.c_str();
    const char* key = settings_.key.empty() ? cert : settings_.key.c_str();
    if (settings_.cafile.empty()) mosquitto_int_option(handle_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    const int code = mosquitto_tls_set(handle_, settings_.cafile.empty() ? nullptr : settings_.cafile.c_str(),
                                       settings_.cafile.empty() ? "/etc/ssl/certs" : nullptr, cert, key, nullptr);
    if (code != MOSQ_ERR_SUCCESS)
      throw RemoteError(FailureKind::tls, "The TLS files (--cafile " + settings_.cafile +
                                              (cert ? ", --cert " + settings_.cert : std::string()) +
                                              ") cannot be used: " + mosquitto_strerror(code) + ".");
  }
  // The last will is sent at QoS 1, retained and with no properties.
  if (!settings_.will_topic.empty())
    Check(mosquitto_will_set_v5(handle_, settings_.will_topic.c_str(), static_cast<int>(settings_.will_payload.size()),
                                settings_.will_payload.data(), 1, true, nullptr),
          "Setting the last will");
}

// A live connection is sent a normal disconnection before the handle is freed; unlike Disconnect,
// no loop turns follow it to flush it out.
BrokerConnection::~BrokerConnection() {
  if (handle_) {
    if (connected_) mosquitto_disconnect_v5(handle_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    mosquitto_destroy(handle_);
  }
}

// Runs from inside Turn. Acceptance sets connected_, which ends the waits in Connect and
// TryReconnect, and queues a connected event. A refusal only records its reason, which those waits
// then throw as a Failure.
void BrokerConnection::OnConnect(mosquitto*, void* self, int reason, int, const mosquitto_property*) {
  auto* connection = static_cast<BrokerConnection*>(self);
  if (reason == 0) {
    connection->connected_ = true;
    connection->events_.push_back({ConnectionEvent::Type::connected, {}, {}});
  } else {
    connection->refused_ = true;
    connection->refusal_reason_ = reason;
  }
}

// Ignored while connected_ is false, so a drop during a connection attempt, which Connect's loop
// reports itself, queues nothing. Otherwise Lost clears connected_, so each ending gives one
// disconnected event.
void BrokerConnection::OnDisconnect(mosquitto*, void* self, int reason, const mosquitto_property*) {
  auto* connection = static_cast<BrokerConnection*>(self);
  if (!connection->connected_) return;
  connection->Lost("the connection to the broker at " + BrokerText(connection->settings_.address) + " ended (" +
                   (reason == MOSQ_ERR_CONN_LOST ? std::string("connection lost") : mosquitto_reason_string(reason)) +
                   ")");
}

void BrokerConnection::OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                                 const mosquitto_property* properties) {
  auto* connection = static_cast<BrokerConnection*>(self);
  ReceivedMessage received;
  received.topic = message->topic ? message->topic : "";
  // The payload bytes are copied into the event, since message belongs to libmosquitto.
  received.payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
  received.retained = message->retain;
  char* response_topic = nullptr;
  // The property readers allocate what they return, hence the std::free. Passing false reads from
  // the first property of that kind.
  if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &response_topic, false)) {
    received.response_topic = response_topic;
    std::free(response_topic);
  }
  void* correlation = nullptr;
  std::uint16_t correlation_length = 0;
  if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation, &correlation_length,
                                     false)) {
    received.correlation.assign(static_cast<const char*>(correlation), correlation_length);
    std::free(correlation);
  }
  std::uint32_t expiry = 0;
  // expiry_seconds stays empty when the message carries no expiry interval.
  if (mosquitto_property_read_int32(properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false))
    received.expiry_seconds = expiry;
  connection->events_.push_back({ConnectionEvent::Type::message, std::move(received), {}});
}

// Queues one subscribed event per acknowledgement; the granted QoS list is not looked at.
void BrokerConnection::OnSubscribe(mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
  static_cast<BrokerConnection*>(self)->events_.push_back({ConnectionEvent::Type::subscribed, {}, {}});
}

// id matches the value Publish returned, and reason is the broker's reason code for that message.
void BrokerConnection::OnPublish(mosquitto*, void* self, int id, int reason, const mosquitto_property*) {
  ConnectionEvent event{ConnectionEvent::Type::published, {}, {}};
  event.message_id = id;
  event.reason = reason;
  static_cast<BrokerConnection*>(self)->events_.push_back(std::move(event));
}

// Keeps only the latest error or warning line, which Failure appends to its sentence.
void BrokerConnection::OnLog(mosquitto*, void* self, int level, const char* text) {
  if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) static_cast<BrokerConnection*>(self)->last_log_ = text;
}

// connected_ is cleared before the event is queued, so NextEvent returns nothing at once after
// this event has been taken.
void BrokerConnection::Lost(const std::string& why) {
  connected_ = false;
  events_.push_back({ConnectionEvent::Type::disconnected, {}, why});
}

// Checks in order: a broker refusal, then an unknown host name, then for TLS any code except a
// system error, which goes to DiagnoseTls. A system error says the broker cannot be reached, an
// early close counts as refused with the last log line, and anything else is kind other.
RemoteError BrokerConnection::Failure(int code, int system_error) const {
  const std::string broker = "The broker at " + BrokerText(settings_.address);
  if (refused_)
    return RemoteError(FailureKind::refused, broker + " refused the connection: " + RefusalText(refusal_reason_) + ".");
  if (code == MOSQ_ERR_EAI)
    return RemoteError(FailureKind::unreachable, broker + " cannot be reached: its name " + settings_.address.host +
                                                     " is not known.");
  if (settings_.address.tls && code != MOSQ_ERR_ERRNO) return DiagnoseTls(settings_);
  if (code == MOSQ_ERR_ERRNO || code == MOSQ_ERR_NO_CONN || code == MOSQ_ERR_CONN_LOST) {
    if (settings_.address.tls && code != MOSQ_ERR_ERRNO) return DiagnoseTls(settings_);
    // system_error 0 means no errno was captured, as for a closed connection.
    const std::string cause = system_error ? std::strerror(system_error) : "the connection ended";
    if (code == MOSQ_ERR_ERRNO)
      return RemoteError(FailureKind::unreachable, broker + " cannot be reached: " + cause + ".");
    return RemoteError(FailureKind::refused, broker + " closed the connection before accepting it" +
                                                 (last_log_.empty() ? std::string(".") : " (" + last_log_ + ")."));
  }
  return RemoteError(FailureKind::other, broker + ": " + mosquitto_strerror(code) +
                                             (last_log_.empty() ? std::string(".") : " (" + last_log_ + ")."));
}

// Turns the loop in 100 ms slices until OnConnect sets connected_ or refused_, a turn fails, or
// the deadline passes; every way out except acceptance throws a RemoteError.
void BrokerConnection::Connect(std::chrono::milliseconds timeout) {
  std::string why;
  refused_ = false;
  const int code = mosquitto_connect_bind_v5(handle_, settings_.address.host.c_str(), settings_.address.port,
                                             settings_.keepalive_seconds, nullptr, nullptr);
  // errno is saved at once, before later calls can overwrite it; Failure reads it for
  // MOSQ_ERR_ERRNO.
  const int system_error = errno;
  if (code != MOSQ_ERR_SUCCESS) throw Failure(code, system_error);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!connected_) {
    const int looped = Turn(handle_, 100);
    const int loop_error = errno;
    // Checked before the turn's result, so a refusal is reported as a refusal whatever the turn
    // returned.
    if (refused_) throw Failure(MOSQ_ERR_CONN_REFUSED, 0);
    if (looped != MOSQ_ERR_SUCCESS && !connected_) {
      // A TLS failure shows only here, once the handshake runs.
      if (settings_.address.tls) throw DiagnoseTls(settings_);
      throw Failure(looped, looped == MOSQ_ERR_ERRNO ? loop_error : 0);
    }
    // Checked only after a turn, so the wait can run up to about 100 ms past the deadline. The
    // message shows whole seconds, so 1500 ms reads "1 s".
    if (std::chrono::steady_clock::now() > deadline)
      throw RemoteError(FailureKind::unreachable, "The broker at " + BrokerText(settings_.address) +
                                                      " did not accept the connection within " +
                                                      std::to_string(timeout.count() / 1000) + " s.");
  }
  // The connected event is for reconnections; this caller knows.
  events_.clear();
}

// Needs an earlier Connect, whose host, port and keepalive mosquitto_reconnect reuses. Every
// RemoteError is caught and put into why. Unlike Connect, it leaves the connected event queued for
// NextEvent.
bool BrokerConnection::TryReconnect(std::chrono::milliseconds timeout, std::string& why) {
  try {
    refused_ = false;
    const int code = mosquitto_reconnect(handle_);
    const int system_error = errno;
    if (code != MOSQ_ERR_SUCCESS) throw Failure(code, system_error);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!connected_) {
      const int looped = Turn(handle_, 100);
      if (refused_) throw Failure(MOSQ_ERR_CONN_REFUSED, 0);
      if (looped != MOSQ_ERR_SUCCESS && !connected_) throw Failure(looped, errno);
      if (std::chrono::steady_clock::now() > deadline)
        throw RemoteError(FailureKind::unreachable, "The broker did not accept the connection in time.");
    }
    return true;
  } catch (const RemoteError& failure) {
    why = failure.what();
    return false;
  }
}

// Returns once the subscription request is queued; the broker's answer arrives later through
// NextEvent.
void BrokerConnection::Subscribe(const std::string& filter, int qos) {
  Check(mosquitto_subscribe_v5(handle_, nullptr, filter.c_str(), qos, 0, nullptr), "Subscribing to " + filter);
}

// An empty response topic, an empty correlation or an absent expiry adds no property. The property
// list is freed straight after the publish call, whatever its result.
int BrokerConnection::Publish(const OutgoingMessage& message) {
  mosquitto_property* properties = nullptr;
  if (!message.response_topic.empty())
    mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC, message.response_topic.c_str());
  if (!message.correlation.empty())
    mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, message.correlation.data(),
                                  static_cast<std::uint16_t>(message.correlation.size()));
  if (message.expiry_seconds)
    mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, *message.expiry_seconds);
  int id = 0;
  const int code = mosquitto_publish_v5(handle_, &id, message.topic.c_str(),
                                        static_cast<int>(message.payload.size()), message.payload.data(), message.qos,
                                        message.retain, properties);
  mosquitto_property_free_all(&properties);
  // A lost connection gets kind unreachable rather than the kind other that Check would give.
  if (code == MOSQ_ERR_NO_CONN) throw RemoteError(FailureKind::unreachable, "The connection to the broker was lost.");
  Check(code, "Publishing to " + message.topic);
  return id;
}

// Under MQTT, a retained message with an empty payload makes the broker delete the message
// retained on that topic.
void BrokerConnection::ClearRetained(const std::string& topic) {
  Publish({.topic = topic, .payload = {}, .retain = true, .qos = 1, .response_topic = {}, .correlation = {},
           .expiry_seconds = std::nullopt});
}

// Turns the loop in slices of at most 100 ms, shorter as the deadline nears, until an event is
// queued. When nothing is queued and the connection is down, it returns at once, so calls after
// the one disconnected event cost nothing.
std::optional<ConnectionEvent> BrokerConnection::NextEvent(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (events_.empty()) {
    if (!connected_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The clamp turns a deadline already passed into 0 and 250 ms left into 100.
    const int code = Turn(handle_, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100)));
    // A failed turn while still connected queues the disconnected event here. If OnDisconnect
    // already ran, connected_ is false and no second event is added.
    if (code != MOSQ_ERR_SUCCESS && connected_)
      Lost("the connection to the broker at " + BrokerText(settings_.address) + " was lost (" +
           mosquitto_strerror(code) + ")");
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (events_.empty()) return std::nullopt;
  ConnectionEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

// Does nothing unless connected. The flush below makes at most five 50 ms turns, about 250 ms, and
// connected_ is cleared directly rather than through Lost.
void BrokerConnection::Disconnect() {
  if (!connected_) return;
  mosquitto_disconnect_v5(handle_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
  // Lets the goodbye out before the connection is dropped.
  for (int i = 0; i < 5 && mosquitto_want_write(handle_); ++i) mosquitto_loop(handle_, 50, 1);
  connected_ = false;
}

}  // namespace nimbrel::remote
