/*
 * Turns the store's events and times into text. DescribeEvent picks a sentence by the event's
 * kind, drawing on its optional before and after announcements, the optional other MAC and the
 * here flag. For a change with both announcements it calls Differences, which compares the
 * identifier and each setting named in settings_fields. Identifiers are escaped by EscapeBytes and
 * wrapped in quotes, and TimeText writes a time as a UTC date and time to the second.
 */
#include "store/event_text.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/protocol/settings.h"
#include "core/text/address_text.h"
#include "core/text/text_bytes.h"

namespace nimbrel::store {

namespace {

std::string IdText(const Announcement& station) {
  return "\"" + EscapeBytes(std::string(station.id.begin(), station.id.end())) + "\"";
}

// "IP was 10.0.0.7, now 10.0.0.9; mask ..." for each setting that differs.
std::string Differences(const Announcement& before, const Announcement& after) {
  std::vector<std::string> parts;
  if (before.id != after.id) parts.push_back("identifier was " + IdText(before) + ", now " + IdText(after));
  const IPv4Settings old_settings = SettingsOf(before);
  const IPv4Settings new_settings = SettingsOf(after);
  // Each entry of settings_fields gives the setting to compare and its name in the sentence, so
  // the parts come in that table's order.
  for (const SettingsFieldFacts& facts : settings_fields)
    if (old_settings[facts.field] != new_settings[facts.field])
      parts.push_back(std::string(facts.in_sentence) + " was " + IPv4Text(old_settings[facts.field]) + ", now " +
                      IPv4Text(new_settings[facts.field]));
  std::string text;
  // Joins the parts with "; ", putting nothing before the first.
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

std::string EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::appeared: return "new";
    case EventKind::changed: return "changed";
    case EventKind::gone: return "gone";
    case EventKind::back: return "back";
    case EventKind::shared: return "shared";
    case EventKind::reused: return "reused";
    case EventKind::request: return "request";
  }
  // Reached only for a value outside the listed kinds.
  return "unknown";
}

std::string DescribeEvent(const StationEvent& event) {
  const std::string other = event.other ? MacText(*event.other) : std::string("another station");
  const std::string address = event.after ? IPv4Text(event.after->ip) : std::string("its address");
  switch (event.kind) {
    case EventKind::appeared:
      return "New: " + (event.after ? IdText(*event.after) + ", " + DescribeSettings(SettingsOf(*event.after)) : "") +
             ".";
    case EventKind::changed:
      // Without both announcements the differences cannot be named, so only where the change
      // happened is told.
      if (!event.before || !event.after) return event.here ? "Changed here." : "Changed elsewhere.";
      return std::string(event.here ? "Changed here: " : "Changed elsewhere: ") +
             Differences(*event.before, *event.after) + ".";
    case EventKind::gone:
      return "Gone: not heard in two searches in a row through its adapter.";
    case EventKind::back:
      return "Back.";
    case EventKind::shared:
      return "Address shared with " + other + ".";
    case EventKind::reused:
      return "Address reused: " + other + " had it before.";
    case EventKind::request:
      // For a request, here tells whether the station acknowledged it.
      return "Configuration request sent (" +
             (event.after ? DescribeSettings(SettingsOf(*event.after)) : std::string("settings unknown")) + "), " +
             (event.here ? "acknowledged." : "not acknowledged.");
  }
  return "Unknown event.";
}

std::string TimeText(Clock::time_point at) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(at);
  // Flooring to seconds and then to days splits the time into a date and a time of day: for
  // 90061.5 s past the epoch, seconds floors to 90061 and days to 1, leaving 3661 s, so the text
  // is 1970-01-02T01:01:01Z.
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day date(days);
  const hh_mm_ss time(seconds - days);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace nimbrel::store
