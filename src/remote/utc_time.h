// Calendar time in UTC and back, for the ISO 8601 times of the messages
// (messages.cpp): the C library's thread-safe forms differ between systems,
// so platform/linux and platform/windows implement it.
#pragma once

#include <cstdint>
#include <ctime>

namespace nimbrel::remote {

std::tm UtcCalendar(std::int64_t unix_seconds);
// The seconds of a calendar time in UTC; fields out of range carry over, as
// in the C library's own conversion.
std::int64_t UtcSeconds(std::tm calendar);

}  // namespace nimbrel::remote
