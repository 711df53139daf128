// CSV as spreadsheets and `nimbrel discover --csv` write it: RFC 4180
// quoting, CRLF or LF line ends, and the guard quote that keeps a
// spreadsheet from taking a field for a formula taken off again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nimbrel::cli {

struct CsvReadRecord {
  std::size_t line = 0;  // the line it starts on, from 1
  std::vector<std::string> fields;
};

struct CsvFault {
  std::size_t line = 0;
  std::string message;
};

// Every record in order; a line with nothing on it is no record. A leading
// UTF-8 byte order mark is skipped.
std::variant<std::vector<CsvReadRecord>, CsvFault> ReadCsv(std::string_view text);

}  // namespace nimbrel::cli
