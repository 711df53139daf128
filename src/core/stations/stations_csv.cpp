/*
 * Builds the station list's CSV text: a header row, then one record per station from the
 * announcement's formatted addresses, each passed through CsvRecord so every field is guarded and
 * quoted alike. The label column exists only when AnyLabel finds a non-empty label, and then sits
 * at index 6 in both the header and the records. `heard_on` and `labels` may be shorter than
 * `stations`; a missing entry gives an empty field.
 */
#include "core/stations/stations_csv.h"

#include <algorithm>

#include "core/text/address_text.h"
#include "core/text/csv.h"
#include "core/text/text_bytes.h"

namespace nimbrel {

bool AnyLabel(const std::vector<std::string>& labels) {
  return std::any_of(labels.begin(), labels.end(), [](const std::string& label) { return !label.empty(); });
}

std::string StationsCsv(const std::vector<Announcement>& stations, const std::vector<std::string>& heard_on,
                        const std::vector<std::string>& labels) {
  const bool labelled = AnyLabel(labels);
  std::vector<std::string> header{"id", "ip", "gateway", "netmask", "dns", "mac", "adapter"};
  if (labelled) header.insert(header.begin() + 6, "label");
  std::string text = CsvRecord(header);
  for (std::size_t at = 0; at < stations.size(); ++at) {
    const Announcement& station = stations[at];
    const AnnouncementTexts texts = FormatAnnouncement(station);
    // The identifier's raw bytes are escaped, and any address character from 128 up becomes '?',
    // so each field is ASCII.
    std::vector<std::string> fields{EscapeBytes(std::string(station.id.begin(), station.id.end())),
                                    AsciiFromUtf16(texts.ip),
                                    AsciiFromUtf16(texts.gateway),
                                    AsciiFromUtf16(texts.netmask),
                                    AsciiFromUtf16(texts.dns),
                                    AsciiFromUtf16(texts.mac),
                                    at < heard_on.size() ? heard_on[at] : std::string()};
    if (labelled) fields.insert(fields.begin() + 6, at < labels.size() ? labels[at] : std::string());
    text += CsvRecord(fields);
  }
  return text;
}

}  // namespace nimbrel
