/*
 * Parses CSV in one pass over a character index, counting lines so each record and fault can name
 * where it is. A field either begins with a quote and runs to its matching quote, with doubled
 * quotes standing for one and line breaks allowed inside, or runs unquoted to the next comma or
 * line end. Each field passes through CsvUnguarded before it is stored. The first malformed field
 * stops the parse with a CsvFault.
 */
#include "cli/csv_reader.h"

#include "cli/csv.h"

namespace nimbrel::cli {

std::variant<std::vector<CsvReadRecord>, CsvFault> ReadCsv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvReadRecord> records;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvReadRecord record{line, {}};
    std::string field;
    bool ended = false;
    bool blank = true;  // nothing at all on this line so far
    while (!ended) {
      if (i < text.size() && text[i] == '"') {
        const std::size_t opened_on = line;
        ++i;
        while (true) {
          if (i >= text.size())
            return CsvFault{opened_on, "a quoted field is not closed: a '\"' is missing."};
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        blank = false;
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && !text.substr(i).starts_with("\r\n"))
          return CsvFault{line, "a quoted field must end at its closing '\"'; quote the whole field."};
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && !text.substr(i).starts_with("\r\n")) {
          if (text[i] == '"')
            return CsvFault{line, "a '\"' inside a field that does not begin with one; quote the whole field and "
                                  "double the '\"'."};
          field += text[i++];
        }
        if (!field.empty()) blank = false;
      }
      record.fields.emplace_back(CsvUnguarded(field));
      field.clear();
      if (i < text.size() && text[i] == ',') {
        ++i;
        blank = false;
        continue;
      }
      ended = true;
      // A CR reaches here only as part of CRLF, since both field loops stop on CR only before LF,
      // so skipping two is exact.
      if (i < text.size()) i += text[i] == '\r' ? 2 : 1;
      ++line;
    }
    // A line holding only one empty unquoted field is dropped, but a comma or a quoted field marks
    // it non-blank, so "" gives one empty field.
    if (!blank) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace nimbrel::cli
