// One search through the core, as the programs make it, counting the
// stations that answered: what the benchmarks of discovery measure.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>

#include "core/net/exchange.h"
#include "core/protocol/messages.h"

namespace nimbrel::bench {

struct CountedSearch {
  std::size_t stations = 0;   // different MACs among the answers
  std::uint64_t lost = 0;     // answers the system dropped, by its own count
  double wall_ms = 0;         // the whole search
  double last_answer_ms = 0;  // from the start to the last answer's arrival
};

inline CountedSearch CountStations(const ExchangeSettings& settings) {
  using clock_type = std::chrono::steady_clock;
  const auto request = BuildSearchRequest();
  std::set<std::array<std::uint8_t, 6>> macs;
  const auto start = clock_type::now();
  auto last = start;
  const auto outcome = BroadcastAndCollect(
      request, settings, [&](const CollectionBuffer& buffer, std::size_t, const BroadcastInterface*) {
        last = clock_type::now();
        macs.insert({buffer[16], buffer[17], buffer[18], buffer[19], buffer[20], buffer[21]});  // the MAC
        return Collect::more;
      });
  const auto ms = [](auto duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
  return {.stations = macs.size(),
          .lost = outcome.answers_lost,
          .wall_ms = ms(clock_type::now() - start),
          .last_answer_ms = ms(last - start)};
}

}  // namespace nimbrel::bench
