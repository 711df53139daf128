// What nimbrel writes on standard output: stations and adapters as a table
// for a terminal, as JSON or as CSV, and a station's answer.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/terminal_text.h"
#include "core/net/host_adapters.h"
#include "core/protocol/messages.h"

namespace nimbrel::cli {

// What each of nimbrel's messages on standard error begins with.
inline constexpr std::string_view message_prefix = "nimbrel: ";

using Findings = std::vector<std::vector<std::string>>;  // one list of sentences per station

// Columns №, ID, IP, Gateway, NetMask, DNS, MAC Addr, Label (when some
// station has one), Adapter; JSON objects with id, ip, gateway, netmask,
// dns, mac, label, adapter and notes (the station's findings); or CSV with a
// header row, each field guarded against a spreadsheet's formulas
// (StationsCsv). heard_on, findings and labels have one entry for each
// station, or none. The table writes labels as `terminal` can show them.
void WriteStations(std::ostream& out, const std::vector<Announcement>& stations, Format format,
                   const std::vector<std::string>& heard_on = {}, const Findings& findings = {},
                   const std::vector<std::string>& labels = {},
                   TerminalCharset terminal = TerminalCharset::ascii);

// One line per finding, "MAC (IP): sentence", each after `prefix`. Returns
// how many stations have findings.
std::size_t WriteFindings(std::ostream& out, const std::vector<Announcement>& stations, const Findings& findings,
                          std::string_view prefix);

// Columns Description, IP, NetMask, Gateway; or JSON objects with
// description, ip, netmask, gateway.
// The table writes each text as `terminal` can show it.
void WriteAdapters(std::ostream& out, const std::vector<HostAdapter>& adapters, bool json, TerminalCharset terminal);

// "hex: 53 45 54 52" and "text: SETR", escaped for a terminal.
void WriteAnswer(std::ostream& out, std::span<const std::uint8_t> answer);

// Rows of cells in aligned columns, each character one column wide; the
// first row is the heading.
void WriteTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace nimbrel::cli
