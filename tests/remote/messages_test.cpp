// The JSON between clients and agents, pinned by literal text: what a
// client sends, what the agent reads from it (or refuses, and why), the
// agent's answers, status and station records, and the topic names.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "remote/broker_connection.h"
#include "remote/messages.h"
#include "remote/topics.h"

namespace nimbrel::remote {
namespace {

// The encoder writes every field in a fixed order, including values the test never set: wait_ms
// 250, deadline_s 10.0 and rounds 3 appear in both pinned strings. Changing a default, a key's
// spelling or the key order therefore breaks these literals, and so does any agent reading the old
// text. After the common fields come only the fields of the request's kind: mac, ip and verify for
// configure.
TEST(RemoteMessages, RequestsAreWrittenAsPinned) {
  Request configure;
  configure.id = "r1";
  configure.kind = RequestKind::configure;
  configure.mac = "02.4E.42.00.00.02";
  configure.ip = "192.168.50.77";
  configure.verify = true;
  EXPECT_EQ(EncodeRequest(configure),
            R"({"v":1,"id":"r1","kind":"configure","wait_ms":250,"deadline_s":10.0,"rounds":3,)"
            R"("mac":"02.4E.42.00.00.02","ip":"192.168.50.77","verify":true})");
  // No kind is set, yet the pinned text says search, so a fresh Request is of that kind;
  // SearchReport::check_json is written with a hyphen, as check-json.
  Request search;
  search.id = "r2";
  search.report = SearchReport::check_json;
  search.search.interfaces = {"eth1"};
  EXPECT_EQ(EncodeRequest(search),
            R"({"v":1,"id":"r2","kind":"search","wait_ms":250,"deadline_s":10.0,"rounds":3,)"
            R"("interfaces":["eth1"],"report":"check-json"})");
}

// Fields of the kind are read from the same flat object, and "rounds" goes into the nested search
// settings, so the 1 here lands in read.search.rounds.
TEST(RemoteMessages, RequestsAreReadFromLiteralJson) {
  const auto command = DecodeRequest(
      R"({"v":1,"id":"abc","kind":"command","mac":"00:1a:2b:3c:4d:5e","command":"RBT!","show_answer":true,"rounds":1})");
  ASSERT_TRUE(std::holds_alternative<Request>(command));
  const Request& read = std::get<Request>(command);
  EXPECT_EQ(read.kind, RequestKind::command);
  EXPECT_EQ(read.mac, "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(read.command, "RBT!");
  EXPECT_TRUE(read.show_answer);
  EXPECT_EQ(read.search.rounds, 1);

  // A key the decoder does not know ("unknown":0) is passed over rather than refused. The plan
  // keeps its newline once the JSON escape is read, and expires is kept as the same text.
  const auto apply = DecodeRequest(
      R"({"v":1,"id":"p","kind":"apply","expires":"2026-12-13T18:21:05Z","plan":"mac,ip\n","dry_run":true,"unknown":0})");
  ASSERT_TRUE(std::holds_alternative<Request>(apply));
  EXPECT_EQ(std::get<Request>(apply).plan, "mac,ip\n");
  EXPECT_EQ(std::get<Request>(apply).expires, "2026-12-13T18:21:05Z");
  EXPECT_TRUE(std::get<Request>(apply).dry_run);
}

// Each case pins the whole sentence. The id comes back only once a usable one was read: cases that
// fail before that, or on the id itself, give an empty id. Later checks on version, kind and
// ranges carry "a" back, so a refusal can still be matched to its request. The length check comes
// before parsing: largest_request + 1 is 65537 spaces, refused with that count rather than as "not
// a JSON object".
TEST(RemoteMessages, UnusableRequestsSayWhyAndKeepTheirId) {
  const struct {
    std::string bytes;
    std::string id;
    std::string why;
  } cases[] = {
      {"", "", "The request is not a JSON object."},
      {"[1,2]", "", "The request is not a JSON object."},
      {R"({"v":1,"kind":"search"})", "", "The request has no \"id\" of 1 to 64 printable ASCII characters."},
      {R"({"v":1,"id":"a\u0001","kind":"search"})", "", "The request has no \"id\" of 1 to 64 printable ASCII characters."},
      {R"({"v":2,"id":"a","kind":"search"})", "a", "The request is of version 2; this agent reads version 1."},
      {R"({"v":1,"id":"a","kind":"reboot"})", "a",
       "The request's kind \"reboot\" is unknown; the kinds are search, configure, command and apply."},
      {R"({"v":1,"id":"a","kind":"search","rounds":11})", "a",
       "The request's \"rounds\" must be a whole number from 1 to 10."},
      {R"({"v":1,"id":"a","kind":"search","deadline_s":"NaN"})", "a",
       "The request's \"deadline_s\" must be a number from 0.001000 to 3600.000000."},
      {R"({"v":1,"id":"a","kind":"configure","ip":"1.2.3.4"})", "a", "The request's \"mac\" is missing."},
      {R"({"v":1,"id":"a","kind":"command","mac":"x","command":"ABC"})", "a",
       "The request's \"command\" must be exactly four printable ASCII characters."},
      {R"({"v":1,"id":"a","kind":"apply","plan":5})", "a", "The request's \"plan\" must be a string."},
      {R"({"v":1,"id":"a","kind":"apply"})", "a", "The request's \"plan\" is missing."},
      {R"({"v":1,"id":"a","kind":"search","expires":"tomorrow"})", "a",
       "The request's \"expires\" must be a UTC time such as 2026-12-13T18:20:05Z."},
      {std::string(largest_request + 1, ' '), "", "The request is 65537 bytes long; at most 65536 are read."},
      {R"({"v":1,"id":")" + std::string(65, 'a') + R"(","kind":"search"})", "", "The request's \"id\" is too long."},
  };
  // The input shown with a failure is cut to 80 bytes so the 65537-byte case does not flood the
  // output.
  for (const auto& fault : cases) {
    const auto decoded = DecodeRequest(fault.bytes);
    ASSERT_TRUE(std::holds_alternative<RequestProblem>(decoded)) << fault.bytes.substr(0, 80);
    EXPECT_EQ(std::get<RequestProblem>(decoded).id, fault.id);
    EXPECT_EQ(std::get<RequestProblem>(decoded).why, fault.why);
  }
}

// A response has two shapes: one that ran carries exit, out and err, while a refused one carries
// refused and repeated and no exit at all. Decoding reads exit and err back from the first shape.
TEST(RemoteMessages, AnswersStatusAndStationsArePinned) {
  Response done;
  done.id = "r1";
  done.out = "Successful.\n";
  done.exit_status = 0;
  EXPECT_EQ(EncodeResponse(done), R"({"v":1,"id":"r1","exit":0,"out":"Successful.\n","err":""})");
  Response refused;
  refused.id = "r2";
  refused.refused = "Why.";
  refused.repeated = true;
  EXPECT_EQ(EncodeResponse(refused), R"({"v":1,"id":"r2","refused":"Why.","repeated":true})");
  const auto read = DecodeResponse(R"({"v":1,"id":"r3","exit":1,"out":"","err":"nimbrel: no station\n"})");
  ASSERT_TRUE(std::holds_alternative<Response>(read));
  EXPECT_EQ(std::get<Response>(read).exit_status, 1);
  EXPECT_EQ(std::get<Response>(read).err, "nimbrel: no station\n");

  // last_search is written even when empty, station_count goes out under the key "count", and each
  // adapter pair becomes an object with name and address.
  AgentStatus status;
  status.online = true;
  status.version = "1.0.1";
  status.since = "2026-12-13T18:00:00Z";
  status.station_count = 3;
  status.adapters = {{"eth0", "192.168.50.2/24"}};
  EXPECT_EQ(EncodeAgentStatus(status),
            R"({"v":1,"online":true,"version":"1.0.1","since":"2026-12-13T18:00:00Z","last_search":"","count":3,)"
            R"("adapters":[{"name":"eth0","address":"192.168.50.2/24"}]})");
  // A shorter status, with online false and no last_search or adapters, still decodes.
  const auto will = DecodeAgentStatus(R"({"v":1,"online":false,"version":"1.0.1","since":"","count":0})");
  ASSERT_TRUE(std::holds_alternative<AgentStatus>(will));
  EXPECT_FALSE(std::get<AgentStatus>(will).online);

  // The fields are, in order: the station's own JSON, first seen, last seen, rounds answered,
  // rounds and label. When encoded, the station's keys are spliced in first, then the record's
  // own, and an absent label is written as null. Decoding separates them again, so station_json
  // comes back as the original text.
  const StationRecord record{R"({"id":"S001","mac":"02.4E.42.00.00.01"})", "2026-12-13T18:00:00Z",
                             "2026-12-13T18:01:00Z", 2, 3, std::nullopt};
  const std::string pinned =
      R"({"id":"S001","mac":"02.4E.42.00.00.01","first_seen":"2026-12-13T18:00:00Z",)"
      R"("last_seen":"2026-12-13T18:01:00Z","rounds_answered":2,"rounds":3,"label":null})";
  EXPECT_EQ(EncodeStationRecord(record), pinned);
  const auto back = DecodeStationRecord(pinned);
  ASSERT_TRUE(std::holds_alternative<StationRecord>(back));
  EXPECT_EQ(std::get<StationRecord>(back).station_json, record.station_json);
  EXPECT_EQ(std::get<StationRecord>(back).rounds_answered, 2);
}

// A site name is 1 to 64 characters. The refused ones show that '/', '+', '#', a space and bytes
// outside ASCII are not taken; '/', '+' and '#' are MQTT's level separator and wildcards.
TEST(RemoteTopics, SiteNamesAndTopics) {
  EXPECT_TRUE(IsSiteName("north_2-B"));
  EXPECT_TRUE(IsSiteName(std::string(64, 'a')));
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a/b"), std::string("a+"),
                                std::string("#"), std::string("a b"), std::string("caf\xc3\xa9")})
    EXPECT_FALSE(IsSiteName(bad)) << bad;
  // Every topic begins nimbrel/v1/<site>/, and SiteOfTopic gives nothing for any other version
  // prefix.
  EXPECT_EQ(StationTopic("north", "02.4E.42.00.00.01"), "nimbrel/v1/north/stations/02.4E.42.00.00.01");
  EXPECT_EQ(AgentTopic("north"), "nimbrel/v1/north/agent");
  EXPECT_EQ(RequestsTopic("north"), "nimbrel/v1/north/requests");
  EXPECT_EQ(ResponseTopic("north", "c1"), "nimbrel/v1/north/responses/c1");
  EXPECT_EQ(SiteOfTopic("nimbrel/v1/north/agent"), "north");
  EXPECT_EQ(SiteOfTopic("nimbrel/v2/north/agent"), std::nullopt);
  EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00Z");
  // ParseIsoTime gives whole seconds since the Unix epoch, the inverse of IsoTime.
  EXPECT_EQ(ParseIsoTime("2026-12-13T18:20:05Z"), 1797186005);
}

// mqtts means TLS and mqtt plain. A missing port is 1883 for plain MQTT, and the brackets around
// an IPv6 host are dropped. Refused: another scheme, an empty host, port 0 or above 65535, a port
// with a non-digit, and a user part before '@'.
TEST(RemoteTopics, BrokerAddresses) {
  const auto tls = ParseBrokerUrl("mqtts://broker.example:8884");
  ASSERT_TRUE(std::holds_alternative<BrokerAddress>(tls));
  EXPECT_EQ(std::get<BrokerAddress>(tls).host, "broker.example");
  EXPECT_EQ(std::get<BrokerAddress>(tls).port, 8884);
  EXPECT_TRUE(std::get<BrokerAddress>(tls).tls);
  const auto plain = ParseBrokerUrl("mqtt://10.0.0.2");
  ASSERT_TRUE(std::holds_alternative<BrokerAddress>(plain));
  EXPECT_EQ(std::get<BrokerAddress>(plain).port, 1883);
  EXPECT_FALSE(std::get<BrokerAddress>(plain).tls);
  const auto v6 = ParseBrokerUrl("mqtts://[fd00::1]:8883");
  ASSERT_TRUE(std::holds_alternative<BrokerAddress>(v6));
  EXPECT_EQ(std::get<BrokerAddress>(v6).host, "fd00::1");
  for (const char* bad : {"http://x", "mqtts://", "mqtts://host:0", "mqtts://host:65536", "mqtts://host:8x",
                          "mqtts://user@host"})
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseBrokerUrl(bad))) << bad;
}

}  // namespace
}  // namespace nimbrel::remote
