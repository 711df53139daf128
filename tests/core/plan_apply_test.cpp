// Tests of applying a plan through stand-in exchanges: what each row's
// report says from the reply and the verifying search, and where "Stop"
// ends the requests. No network.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/plans/plan.h"
#include "core/plans/plan_apply.h"
#include "core/protocol/messages.h"

namespace nimbrel {
namespace {

// Builds station number last (1 to 5 here) with id S00 followed by that digit and a MAC ending in
// last. It thereby matches the plan row 02.4E.42.00.00.0last; every other field is the same for
// all stations.
Announcement Station(std::uint8_t last, IPv4Bytes ip) {
  Announcement station;
  station.id = {'S', '0', '0', static_cast<std::uint8_t>('0' + last)};
  station.ip = ip;
  station.netmask = {255, 0, 0, 0};
  station.gateway = {10, 0, 0, 1};
  station.dns = {10, 0, 0, 1};
  station.mac = {0x02, 0x4E, 0x42, 0x00, 0x00, last};
  return station;
}

// Copies the station and changes only its announced address, to stand for a station that took or
// kept an address.
Announcement WithAddress(Announcement station, IPv4Bytes ip) {
  station.ip = ip;
  return station;
}

// The bytes the station itself sends to acknowledge a configuration.
std::vector<std::uint8_t> Reply(const Announcement& station) {
  const AnnouncementBytes bytes = BuildConfigurationReply(station);
  return {bytes.begin(), bytes.end()};
}

// Stations 1 to 4 each get 10.0.0.2NN; station 5 is already set.
struct Site {
  std::vector<PlanRow> rows;
  std::vector<Announcement> before{Station(1, {10, 0, 0, 101}), Station(2, {10, 0, 0, 102}),
                                   Station(3, {10, 0, 0, 103}), Station(4, {10, 0, 0, 104}),
                                   Station(5, {10, 0, 0, 205})};
  std::vector<PlanStep> steps;
  std::vector<RowReport> reports;

  Site() {
    // ParsePlan and PlanSteps return variants. If either gives its other alternative, std::get
    // throws std::bad_variant_access, so a bad plan fails the test here.
    rows = std::get<std::vector<PlanRow>>(ParsePlan(
        "mac,ip\n02.4E.42.00.00.01,10.0.0.201\n02.4E.42.00.00.02,10.0.0.202\n02.4E.42.00.00.03,10.0.0.203\n"
        "02.4E.42.00.00.04,10.0.0.204\n02.4E.42.00.00.05,10.0.0.205\n"));
    steps = std::get<std::vector<PlanStep>>(PlanSteps(rows, before, {}));
    reports = ReportsBeforeSending(steps, false);
  }
};

TEST(PlanApply, EachRowByItsReplyAndWhatTheVerifyingSearchHears) {
  Site site;
  std::vector<std::uint8_t> configured;
  const PlanExchanges exchanges{
      .configure =
          [&](const PlanStep& step) {
            // The last MAC byte tells which station the step configures.
            const std::uint8_t last = step.row->mac[5];
            configured.push_back(last);
            // 1 and 3 reply; 2 and 4 stay silent.
            return last % 2 == 1 ? Reply(*step.station) : std::vector<std::uint8_t>{};
          },
      .search =
          [&] {
            // 1 took its address, 2 too though its reply was lost; 3 replied
            // but announces its old address; 4 never took it.
            return std::vector<Announcement>{WithAddress(site.before[0], {10, 0, 0, 201}),
                                             WithAddress(site.before[1], {10, 0, 0, 202}), site.before[2],
                                             site.before[3], site.before[4]};
          },
      .before_request = {}};
  ASSERT_EQ(RequestsOf(site.steps), 4u);
  SendAndVerify(site.steps, site.reports, exchanges);
  // Requests go out in row order, once each, and none to station 5.
  EXPECT_EQ(configured, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  const ApplyResult expected[] = {ApplyResult::changed, ApplyResult::changed, ApplyResult::announces_other,
                                  ApplyResult::no_acknowledgement, ApplyResult::already_set};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(site.reports[i].result, expected[i]) << i;
  EXPECT_FALSE(site.reports[0].acknowledgement_lost);
  EXPECT_TRUE(site.reports[1].acknowledgement_lost);
  EXPECT_EQ(site.reports[2].announced->ip, (IPv4Bytes{10, 0, 0, 103}));
}

TEST(PlanApply, StopEndsTheRequestsAndThoseSentAreStillVerified) {
  Site site;
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  int searches = 0;
  const PlanExchanges exchanges{
      .configure = [&](const PlanStep& step) { return Reply(*step.station); },
      .search =
          [&] {
            ++searches;
            return std::vector<Announcement>{WithAddress(site.before[0], {10, 0, 0, 201}),
                                             WithAddress(site.before[1], {10, 0, 0, 202})};
          },
      .before_request =
          [&](std::size_t sent, std::size_t requests) {
            asked.emplace_back(sent, requests);
            return sent < 2;
          }};
  SendAndVerify(site.steps, site.reports, exchanges);
  // The callback is not called again after it returned false, and the total stays 4.
  EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {1, 4}, {2, 4}}));
  // Two requests went out, so one verifying search still follows the stop.
  EXPECT_EQ(searches, 1);
  // Rows 3 and 4 were never sent and read stopped. Row 5 stays already_set because it needed no
  // request.
  const ApplyResult expected[] = {ApplyResult::changed, ApplyResult::changed, ApplyResult::stopped,
                                  ApplyResult::stopped, ApplyResult::already_set};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(site.reports[i].result, expected[i]) << i;
}

TEST(PlanApply, NothingSentNoVerifyingSearch) {
  Site site;
  // Every exchange fails the test if called. Stopping before the first request must also skip the
  // verifying search.
  const PlanExchanges exchanges{.configure = [](const PlanStep&) -> std::vector<std::uint8_t> {
                                  ADD_FAILURE() << "no request was due";
                                  return {};
                                },
                                .search = [] {
                                  ADD_FAILURE() << "no search was due";
                                  return std::vector<Announcement>{};
                                },
                                .before_request = [](std::size_t, std::size_t) { return false; }};
  SendAndVerify(site.steps, site.reports, exchanges);
  // All four rows that needed a request read stopped; the fifth is not checked.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(site.reports[i].result, ApplyResult::stopped) << i;
}

}  // namespace
}  // namespace nimbrel
