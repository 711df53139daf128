// CSV as nimbrel and the window write it (RFC 4180, one record a line) and
// the guard that keeps a spreadsheet from running a field as a formula. What
// reads that CSV back uses the same rules from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// A field that begins with one of these is guarded: a spreadsheet would take
// = + - @ (and tab or carriage return before them) as the start of a formula.
// A leading ' is guarded too, so that removing the guard gives back exactly
// the field that was written.
inline constexpr std::string_view csv_guarded_leads = "=+-@\t\r'";

// The field as it stands in a record: a guarded field gets a ' in front; a
// field with a comma, quote or line break is then quoted, its quotes doubled.
std::string CsvField(std::string_view field);

// One record: the fields joined by commas, and a line feed.
std::string CsvRecord(const std::vector<std::string>& fields);

// The inverse of the guard, for a field already unquoted: a ' followed by
// one of csv_guarded_leads is dropped; any other field is returned as it is.
std::string_view CsvUnguarded(std::string_view field);

}  // namespace nimbrel
