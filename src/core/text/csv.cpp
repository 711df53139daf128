// Writing CSV fields and records, and the formula guard (csv.h).
#include "core/text/csv.h"

#include "core/text/text_bytes.h"

namespace nimbrel {

namespace {

// An empty field is never guarded; otherwise only its first character decides.
bool Guarded(std::string_view field) {
  return !field.empty() && csv_guarded_leads.find(field.front()) != std::string_view::npos;
}

}  // namespace

std::string CsvField(std::string_view field) {
  std::string text;
  if (Guarded(field)) text += '\'';
  text += field;
  // The guard is added before the quoting check, so =a,b is written as '=a,b inside double quotes,
  // with the apostrophe inside them.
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
  // This needs at least two characters and a guarded second one: ''x gives 'x, while 'abc or a
  // lone ' stays as it is, so only what CsvField added is taken off.
  if (field.size() >= 2 && field.front() == '\'' && Guarded(field.substr(1))) field.remove_prefix(1);
  return field;
}

}  // namespace nimbrel
