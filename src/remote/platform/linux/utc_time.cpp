// UTC calendar time with the C library's gmtime_r and timegm (utc_time.h).
#include "remote/utc_time.h"

namespace nimbrel::remote {

std::tm UtcCalendar(std::int64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm calendar{};
  gmtime_r(&time, &calendar);
  return calendar;
}

std::int64_t UtcSeconds(std::tm calendar) { return static_cast<std::int64_t>(timegm(&calendar)); }

}  // namespace nimbrel::remote
