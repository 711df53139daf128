// CSV as spreadsheets and `nimbrel discover --csv` write it: RFC 4180
// quoting, CRLF or LF line ends, and the guard quote that keeps a
// spreadsheet from taking a field for a formula taken off again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nimbrel {

struct CsvReadRecord {
  std::size_t line = 0;  // the line it starts on, from 1
  std::vector<std::string> fields;
};

struct CsvFault {
  std::size_t line = 0;  // 0: the text as a whole
  std::string message;
};

// The bytes of a CSV file as UTF-8 text: UTF-8 with or without its byte
// order mark, or UTF-16 of either byte order with its mark, as spreadsheets
// save "CSV UTF-8" and "Unicode text". Anything else is a fault that names
// what was found and how to save the file instead.
std::variant<std::string, CsvFault> CsvTextAsUtf8(std::string_view bytes);

// Every record in order; a line with nothing on it is no record. The bytes
// are read as CsvTextAsUtf8 reads them; the fields are separated by commas,
// semicolons or tabs, whichever of them the first record uses first.
std::variant<std::vector<CsvReadRecord>, CsvFault> ReadCsv(std::string_view bytes);

}  // namespace nimbrel
