// The station list as CSV (stations_csv.h).
#include "core/stations/stations_csv.h"

#include "core/text/address_text.h"
#include "core/text/csv.h"
#include "core/text/text_bytes.h"

namespace nimbrel {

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
