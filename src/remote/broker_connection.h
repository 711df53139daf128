// One MQTT 5 connection to a broker through libmosquitto, over TLS unless
// plain MQTT was asked for, driven by whoever owns it (no thread of its
// own): events come out of NextEvent, which also keeps the connection
// alive. Every failure a user can meet is a RemoteError whose text names
// its cause in a sentence.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace nimbrel::remote {

enum class FailureKind {
  refused,        // the broker said no: wrong user name or password, not allowed
  tls,            // the broker's certificate: unknown authority, another host's name
  unreachable,    // no connection to the broker at all
  agent_offline,  // the site's agent is not connected
  no_answer,      // no answer within the request's expiry
  other,
};

class RemoteError : public std::runtime_error {
 public:
  RemoteError(FailureKind kind, const std::string& sentence) : std::runtime_error(sentence), kind_(kind) {}
  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

struct BrokerAddress {
  std::string host;
  int port = 8883;
  bool tls = true;
};

inline constexpr int default_tls_port = 8883;
inline constexpr int default_plain_port = 1883;

// mqtts://HOST[:PORT] or mqtt://HOST[:PORT]; otherwise why not, in a sentence.
std::variant<BrokerAddress, std::string> ParseBrokerUrl(std::string_view url);
std::string BrokerText(const BrokerAddress& address);  // "HOST:PORT"

struct BrokerSettings {
  BrokerAddress address;
  std::string user;
  std::optional<std::string> password;
  std::string cafile;  // the authority that signed the broker's certificate; empty: the system's
  std::string cert, key;  // a client certificate, instead of or beside a password
  std::string client_id;
  int keepalive_seconds = 30;
  // The last will: published, retained, by the broker when the connection ends without a goodbye.
  std::string will_topic;
  std::string will_payload;
};

// The first line of the file, without its line break; a RemoteError when it
// cannot be read.
std::string ReadPasswordFile(const std::string& path);

struct OutgoingMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
  int qos = 1;
  std::string response_topic;
  std::string correlation;
  std::optional<std::uint32_t> expiry_seconds;
};

struct ReceivedMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
  std::string response_topic;
  std::string correlation;
  std::optional<std::uint32_t> expiry_seconds;
};

struct ConnectionEvent {
  enum class Type { connected, disconnected, message, subscribed, published } type = Type::message;
  ReceivedMessage message;  // message
  std::string why;          // disconnected: why, as a sentence
  int message_id = 0;       // published: the id Publish returned
  int reason = 0;           // published: the broker's reason code, 128 or more a refusal
};

class BrokerConnection {
 public:
  explicit BrokerConnection(BrokerSettings settings);
  ~BrokerConnection();
  BrokerConnection(const BrokerConnection&) = delete;
  BrokerConnection& operator=(const BrokerConnection&) = delete;

  // Connects and waits for the broker's acceptance. Throws RemoteError.
  void Connect(std::chrono::milliseconds timeout);
  // One attempt to connect again after the connection ended: true once the
  // broker accepted; false after a failure, whose sentence is in `why`.
  bool TryReconnect(std::chrono::milliseconds timeout, std::string& why);
  bool connected() const { return connected_; }

  // Its acknowledgement is a subscribed event; retained messages follow it.
  void Subscribe(const std::string& filter, int qos = 1);
  // Returns the message's id; the broker's acknowledgement of a QoS 1
  // message is a published event with that id.
  int Publish(const OutgoingMessage& message);
  // Removes a retained message.
  void ClearRetained(const std::string& topic);

  // Runs the connection until an event or the timeout. A connection that
  // ends gives one disconnected event.
  std::optional<ConnectionEvent> NextEvent(std::chrono::milliseconds timeout);

  // Says goodbye, so that the last will is not published.
  void Disconnect();

  const BrokerSettings& settings() const { return settings_; }

 private:
  static void OnConnect(mosquitto*, void* self, int reason, int flags, const ::mqtt5__property* properties);
  static void OnDisconnect(mosquitto*, void* self, int reason, const ::mqtt5__property* properties);
  static void OnMessage(mosquitto*, void* self, const ::mosquitto_message* message,
                        const ::mqtt5__property* properties);
  static void OnSubscribe(mosquitto*, void* self, int id, int count, const int* granted,
                          const ::mqtt5__property* properties);
  static void OnPublish(mosquitto*, void* self, int id, int reason, const ::mqtt5__property* properties);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  // Why the connection could not be made or ended, from libmosquitto's code
  // and, for TLS, a handshake of our own that says what was wrong.
  RemoteError Failure(int code, int system_error) const;
  void Lost(const std::string& why);

  BrokerSettings settings_;
  mosquitto* handle_ = nullptr;
  std::deque<ConnectionEvent> events_;
  bool connected_ = false;
  bool refused_ = false;
  int refusal_reason_ = 0;
  std::string last_log_;
};

}  // namespace nimbrel::remote
