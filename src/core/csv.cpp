/*
 * Builds CSV text for a station table. A field that starts with a character from csv_guarded_leads
 * gets a leading apostrophe, and a field holding a comma, quote or line break is then quoted with
 * its quotes doubled. CsvUnguarded strips that apostrophe again.
 */
#include "core/csv.h"

#include "core/address_text.h"
#include "core/text_bytes.h"

namespace nimbrel {

namespace {

bool Guarded(std::string_view field) {
  return !field.empty() && csv_guarded_leads.find(field.front()) != std::string_view::npos;
}

}  // namespace

std::string CsvField(std::string_view field) {
  std::string text;
  if (Guarded(field)) text += '\'';
  text += field;
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line + "\n";
}

std::string_view CsvUnguarded(std::string_view field) {
  // The apostrophe is dropped only when what follows it would itself be guarded, so an apostrophe
  // that CsvField did not add stays.
  if (field.size() >= 2 && field.front() == '\'' && Guarded(field.substr(1))) field.remove_prefix(1);
  return field;
}

std::string StationsCsv(const std::vector<Announcement>& stations, const std::vector<std::string>& heard_on) {
  std::string text = CsvRecord({"id", "ip", "gateway", "netmask", "dns", "mac", "adapter"});
  for (std::size_t at = 0; at < stations.size(); ++at) {
    const Announcement& station = stations[at];
    const AnnouncementTexts texts = FormatAnnouncement(station);
    text += CsvRecord({EscapeBytes(std::string(station.id.begin(), station.id.end())), AsciiFromUtf16(texts.ip),
                       AsciiFromUtf16(texts.gateway), AsciiFromUtf16(texts.netmask), AsciiFromUtf16(texts.dns),
                       AsciiFromUtf16(texts.mac), at < heard_on.size() ? heard_on[at] : std::string()});
  }
  return text;
}

}  // namespace nimbrel
