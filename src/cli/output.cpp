/*
 * Turns stations, their findings, host adapters and a station's raw answer into what nimbrel
 * prints: aligned text tables, indented ASCII-only JSON, or CSV through StationsCsv. Each
 * station's fields are formatted once through TextsOf, which converts the UTF-16 address texts to
 * narrow strings and keeps the identifier as its raw bytes. The JSON path then reads those bytes
 * as Latin-1, while the table escapes them. Every table path builds a list of rows whose first row
 * is the heading and hands it to WriteTable, which sizes each column with Width.
 */
#include "cli/output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "core/stations/stations_csv.h"
#include "cli/terminal_text.h"
#include "core/text/address_text.h"
#include "core/text/text_bytes.h"

namespace nimbrel::cli {

namespace {

using Row = std::vector<std::string>;

// Display width of a cell: its characters, counted by their UTF-8 lead bytes.
std::size_t Width(const std::string& cell) {
  // Continuation bytes have the pattern 10xxxxxx, so skipping them counts one per character: "№"
  // is the three bytes E2 84 96 and gives width 1. A character shown wider than one column still
  // counts as one.
  return static_cast<std::size_t>(std::count_if(cell.begin(), cell.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // count UTF-8 lead bytes only
  }));
}

// The flag true makes dump escape every non-ASCII character. error_handler_t::replace writes
// invalid UTF-8 as U+FFFD instead of throwing, so a malformed label or description does not stop
// the output.
void WriteJson(std::ostream& out, const nlohmann::ordered_json& value) {
  // ASCII only: every other character is written as \uXXXX.
  out << value.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

struct StationTexts {
  std::string id_bytes;  // the four identifier bytes as they came
  std::string ip, gateway, netmask, dns, mac;
};

// The identifier is copied byte for byte, so each caller chooses how to render it; the address
// texts of FormatAnnouncement pass through AsciiFromUtf16.
StationTexts TextsOf(const Announcement& station) {
  const AnnouncementTexts texts = FormatAnnouncement(station);
  return {std::string(station.id.begin(), station.id.end()),
          AsciiFromUtf16(texts.ip),
          AsciiFromUtf16(texts.gateway),
          AsciiFromUtf16(texts.netmask),
          AsciiFromUtf16(texts.dns),
          AsciiFromUtf16(texts.mac)};
}

}  // namespace

void WriteTable(std::ostream& out, const std::vector<Row>& rows) {
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    out << line << '\n';
  }
}

void WriteStations(std::ostream& out, const std::vector<Announcement>& stations, Format format,
                   const std::vector<std::string>& heard_on, const Findings& findings,
                   const std::vector<std::string>& labels, TerminalCharset terminal) {
  // A missing entry in heard_on or labels gives an empty string, so callers may pass shorter or
  // empty lists.
  const auto adapter_of = [&](std::size_t at) { return at < heard_on.size() ? heard_on[at] : std::string(); };
  const auto label_of = [&](std::size_t at) { return at < labels.size() ? labels[at] : std::string(); };
  if (format == Format::json) {
    auto list = nlohmann::ordered_json::array();
    for (std::size_t at = 0; at < stations.size(); ++at) {
      const StationTexts texts = TextsOf(stations[at]);
      // Each identifier byte is the character of that code, as the program shows it.
      list.push_back({{"id", Utf8FromLatin1(texts.id_bytes)},
                      {"ip", texts.ip},
                      {"gateway", texts.gateway},
                      {"netmask", texts.netmask},
                      {"dns", texts.dns},
                      {"mac", texts.mac},
                      {"label", label_of(at)},
                      {"adapter", adapter_of(at)},
                      {"notes", at < findings.size() ? findings[at] : std::vector<std::string>{}}});
    }
    WriteJson(out, list);
    return;
  }
  if (format == Format::csv) {
    out << StationsCsv(stations, heard_on, labels);
    return;
  }
  // The Label column is inserted at index 7, between MAC Addr and Adapter, in the heading and in
  // every row, and only when AnyLabel finds some label.
  const bool labelled = AnyLabel(labels);
  std::vector<Row> rows{{"\u2116", "ID", "IP", "Gateway", "NetMask", "DNS", "MAC Addr", "Adapter"}};
  if (labelled) rows.front().insert(rows.front().begin() + 7, "Label");
  for (std::size_t at = 0; at < stations.size(); ++at) {
    const StationTexts texts = TextsOf(stations[at]);
    // Numbering starts at 1. The id and the adapter are raw bytes and go through EscapeBytes,
    // while the label goes through TerminalText for the terminal's charset.
    rows.push_back({std::to_string(at + 1), EscapeBytes(texts.id_bytes), texts.ip, texts.gateway, texts.netmask,
                    texts.dns, texts.mac, EscapeBytes(adapter_of(at))});
    if (labelled) rows.back().insert(rows.back().begin() + 7, TerminalText(label_of(at), terminal));
  }
  WriteTable(out, rows);
}

// Stops at the shorter of the two lists. A station with an empty list neither prints nor counts,
// so the result is the number of stations with at least one sentence, not the number of lines.
std::size_t WriteFindings(std::ostream& out, const std::vector<Announcement>& stations, const Findings& findings,
                          std::string_view prefix) {
  std::size_t stations_with_findings = 0;
  for (std::size_t i = 0; i < stations.size() && i < findings.size(); ++i) {
    if (findings[i].empty()) continue;
    ++stations_with_findings;
    for (const std::string& sentence : findings[i])
      out << prefix << MacText(stations[i].mac) << " (" << IPv4Text(stations[i].ip) << "): " << sentence << '\n';
  }
  return stations_with_findings;
}

// In JSON the adapter texts go out as they are, with non-ASCII escaped by WriteJson; the table
// passes each through TerminalText.
void WriteAdapters(std::ostream& out, const std::vector<HostAdapter>& adapters, bool json, TerminalCharset terminal) {
  if (json) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& adapter : adapters)
      list.push_back({{"description", adapter.description},
                      {"ip", adapter.ip},
                      {"netmask", adapter.netmask},
                      {"gateway", adapter.gateway}});
    WriteJson(out, list);
    return;
  }
  std::vector<Row> rows{{"Description", "IP", "NetMask", "Gateway"}};
  for (const auto& adapter : adapters)
    rows.push_back({TerminalText(adapter.description, terminal), TerminalText(adapter.ip, terminal),
                    TerminalText(adapter.netmask, terminal), TerminalText(adapter.gateway, terminal)});
  WriteTable(out, rows);
}

// Writes the same bytes twice: as spaced hex, then as text escaped by EscapeBytes.
void WriteAnswer(std::ostream& out, std::span<const std::uint8_t> answer) {
  out << "hex: " << HexText(answer, " ") << '\n'
      << "text: " << EscapeBytes(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size())) << '\n';
}

}  // namespace nimbrel::cli
