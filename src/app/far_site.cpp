// A far site as the window reaches it (far_site.h).
#include "far_site.h"

#include <QList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "broker_settings.h"
#include "core/text/address_text.h"
#include "remote/tcp_connection.h"

namespace nimbrel::app {

namespace {

// How long BrokerConnection::Connect waits for the broker to accept the session.
constexpr std::chrono::seconds connect_timeout{10};

// A missing key and a non-string value both read as empty, so ParseMac and ParseDottedDecimal
// reject them like any unreadable text.
std::string Field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A station needs a readable MAC and all four addresses, and any one failing drops the whole
// object; the id, adapter, label and notes may be missing.
std::optional<FarStation> FromObject(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  FarStation station;
  const auto mac = ParseMac(Field(object, "mac"));
  if (!mac) return std::nullopt;
  station.announced.mac = *mac;
  for (const auto& [key, bytes] :
       {std::pair{"ip", &station.announced.ip}, std::pair{"gateway", &station.announced.gateway},
        std::pair{"netmask", &station.announced.netmask}, std::pair{"dns", &station.announced.dns}}) {
    const auto address = ParseDottedDecimal(Field(object, key));
    if (!address) return std::nullopt;
    *bytes = *address;
  }
  // The identifier's four bytes, each written as the character of its code.
  const std::u32string id = [&] {
    std::u32string characters;
    // The text is decoded as UTF-8 and split into code points, so "é" gives the one code point
    // U+00E9.
    const QString text = QString::fromStdString(Field(object, "id"));
    for (const char32_t c : text.toUcs4()) characters.push_back(c);
    return characters;
  }();
  // Copies no more characters than the id holds, leaving later bytes as they were when the id is
  // short; a code point above 0xFF becomes '?', so "AB€1" gives 'A', 'B', '?', '1'.
  for (std::size_t k = 0; k < station.announced.id.size() && k < id.size(); ++k)
    station.announced.id[k] = static_cast<std::uint8_t>(id[k] <= 0xFF ? id[k] : '?');
  station.adapter = Field(object, "adapter");
  station.label = Field(object, "label");
  // Non-string entries of notes are skipped, as is a notes value that is not an array.
  if (const auto notes = object.find("notes"); notes != object.end() && notes->is_array())
    for (const auto& note : *notes)
      if (note.is_string()) station.notes.push_back(note.get<std::string>());
  return station;
}

}  // namespace

std::optional<FarStation> FarStationFromJson(std::string_view object) {
  // Parsing without exceptions turns invalid text into a discarded value, which is not an object,
  // so FromObject returns none instead of throwing.
  return FromObject(nlohmann::json::parse(object, nullptr, false));
}

std::vector<FarStation> FarStationsFromJsonArray(std::string_view array) {
  std::vector<FarStation> stations;
  const auto list = nlohmann::json::parse(array, nullptr, false);
  // Invalid text or a non-array gives an empty list; unreadable entries are skipped and the rest
  // keep their order.
  if (!list.is_array()) return stations;
  for (const auto& object : list)
    if (auto station = FromObject(object)) stations.push_back(std::move(*station));
  return stations;
}

std::optional<FarStation> FarStationFromRecord(const remote::StationRecord& record) {
  auto station = FarStationFromJson(record.station_json);
  if (!station) return std::nullopt;
  // The record's own label, when it has one, replaces the label in its JSON.
  if (record.label) station->label = *record.label;
  station->last_seen = record.last_seen;
  return station;
}

std::unique_ptr<remote::BrokerConnection> ConnectToBroker(const remote::BrokerOptions& broker) {
  auto settings = remote::SettingsOf(broker, "nimbrel-config", PasswordFor(broker));
  // libmosquitto waits for the TCP connection as long as the system does,
  // minutes where the way is blocked; this gives up after 5 s, so that
  // closing the window never waits longer for the runner.
  std::string why;
  const int probe = remote::ConnectTcp(settings.address, why);
  // A negative result is a failure, with ConnectTcp's reason in why.
  if (probe < 0)
    throw remote::RemoteError(
        remote::FailureKind::unreachable,
        "The broker at " + remote::BrokerText(settings.address) + " cannot be reached: " + why + ".");
  // The probe only shows that the broker's port answers; the connection used is made afresh by
  // BrokerConnection.
  remote::CloseTcp(probe);
  auto connection = std::make_unique<remote::BrokerConnection>(std::move(settings));
  connection->Connect(connect_timeout);
  return connection;
}

remote::Request SiteSearchRequest() {
  remote::Request request;
  request.kind = remote::RequestKind::search;
  request.report = remote::SearchReport::json;
  return request;
}

remote::Response AskSite(const FarSite& site, remote::Request request, const std::stop_token& stop) {
  // Every request opens and closes a connection of its own; Disconnect is reached only when
  // AskAgent returns.
  const auto connection = ConnectToBroker(site.broker);
  remote::Response response = remote::AskAgent(*connection, site.Name(), std::move(request),
                                               static_cast<std::uint32_t>(site.broker.expiry_seconds), stop);
  // Disconnect comes before the refusal check, so a refused request still closes its connection.
  connection->Disconnect();
  if (response.refused)
    throw remote::RemoteError(remote::FailureKind::other, "The agent of site " + site.Name() +
                                                              " did not carry out the request: " + *response.refused);
  return response;
}

// A known kind adds its short sentence before the failure's own text; other adds none, so the
// result reads "Site north: " followed by what().
QString SiteTroubleText(const std::string& site, const remote::RemoteError& failure) {
  QString kind;
  switch (failure.kind()) {
    case remote::FailureKind::unreachable:
      kind = QStringLiteral("The broker cannot be reached.");
      break;
    case remote::FailureKind::refused:
      kind = QStringLiteral("The broker refused: wrong user name or password, or not allowed.");
      break;
    case remote::FailureKind::tls:
      kind = QStringLiteral("The broker's certificate was not accepted.");
      break;
    case remote::FailureKind::agent_offline:
      kind = QStringLiteral("The site's agent is offline.");
      break;
    case remote::FailureKind::no_answer:
      kind = QStringLiteral("No answer from the site's agent.");
      break;
    case remote::FailureKind::other:
      break;
  }
  QString text = QStringLiteral("Site %1: ").arg(QString::fromStdString(site));
  if (!kind.isEmpty()) text += kind + u' ';
  return text + QString::fromStdString(failure.what());
}

QString SiteChoiceText(const remote::SiteSummary& summary) {
  return QStringLiteral("%1 (%2)").arg(QString::fromStdString(summary.site),
                                       QString::fromStdString(remote::AgentState(summary)));
}

std::vector<HostAdapter> AgentAdapters(const remote::AgentStatus& agent) {
  std::vector<HostAdapter> adapters;
  for (const remote::AgentAdapter& adapter : agent.adapters) {
    HostAdapter read{.description = adapter.name, .ip = adapter.address, .netmask = {}, .gateway = {}};
    if (const auto slash = adapter.address.find('/'); slash != std::string::npos) {
      read.ip = adapter.address.substr(0, slash);
      const int prefix = std::atoi(adapter.address.c_str() + slash + 1);
      if (prefix >= 0 && prefix <= 32)
        read.netmask = IPv4Text(IPv4FromBits(prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix)));
    }
    adapters.push_back(std::move(read));
  }
  return adapters;
}

}  // namespace nimbrel::app
