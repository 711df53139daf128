// UTC calendar time with the C runtime's gmtime_s and _mkgmtime (utc_time.h).
#include "remote/utc_time.h"

namespace nimbrel::remote {

std::tm UtcCalendar(std::int64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm calendar{};
  gmtime_s(&calendar, &time);
  return calendar;
}

std::int64_t UtcSeconds(std::tm calendar) { return static_cast<std::int64_t>(_mkgmtime(&calendar)); }

}  // namespace nimbrel::remote
