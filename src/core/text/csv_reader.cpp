// Reading CSV as spreadsheets and nimbrel write it (csv_reader.h).
#include "core/text/csv_reader.h"

#include <cstdint>

#include "core/text/csv.h"
#include "core/text/text_bytes.h"

namespace nimbrel {

namespace {

// Appended to every encoding fault, telling the user which saves this reader takes.
constexpr const char* save_instead =
    "Save it as \"CSV UTF-8\", or as \"Unicode text\" (UTF-16 with its byte order mark).";

std::variant<std::string, CsvFault> Utf16AsUtf8(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0)
    return CsvFault{0, "the file is UTF-16 text but ends in the middle of a character, as a file cut short does. " +
                           std::string(save_instead)};
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto first = static_cast<std::uint8_t>(bytes[i]);
    const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
    // Two bytes form one unit in the marked byte order: 41 00 little-endian and 00 41 big-endian
    // both give U+0041.
    text += static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  std::string utf8;
  // NextCodePoint joins surrogate pairs and turns a lone surrogate into U+FFFD, so every unit
  // yields a code point AppendUtf8 accepts.
  for (std::size_t at = 0; at < text.size();) AppendUtf8(utf8, NextCodePoint(text, at));
  return utf8;
}

// Which of the separators the header row uses first; a comma when it has none.
char SeparatorOf(std::string_view text) {
  bool quoted = false;
  bool content = false;
  for (const char c : text) {
    // A quote toggles the state; a doubled quote toggles twice and leaves it unchanged, so
    // separators inside quoted header names are skipped.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ',' || c == ';' || c == '\t') return c;
    // Blank lines before the header are passed over; the scan stops at the end of the first line
    // with content.
    if (c == '\n' && content) break;
    if (c != '\n' && c != '\r') content = true;
  }
  return ',';
}

}  // namespace

std::variant<std::string, CsvFault> CsvTextAsUtf8(std::string_view bytes) {
  // The UTF-32 little-endian mark begins with the UTF-16 one, FF FE, so it must be tested first.
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
    return CsvFault{0, "the file is UTF-32 text, which nimbrel does not read. " + std::string(save_instead)};
  if (bytes.starts_with("\xFF\xFE")) return Utf16AsUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16AsUtf8(bytes.substr(2), true);
  // The UTF-8 mark is dropped so that it does not reach the first header field.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);

  // Any zero byte is refused; the first two bytes only choose which message explains it.
  if (const std::size_t zero = bytes.find('\0'); zero != std::string_view::npos) {
    // UTF-16 of ASCII text has a zero byte beside each character.
    const bool after = bytes.size() >= 2 && bytes[1] == '\0' && bytes[0] != '\0';
    const bool before = bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] != '\0';
    if (after || before)
      return CsvFault{0, std::string("the file looks like UTF-16 text (") + (after ? "little" : "big") +
                             "-endian) without a byte order mark, which cannot be told apart from other text for "
                             "sure. " +
                             save_instead};
    return CsvFault{0,
                    "the file holds zero bytes, which no CSV text has: it is no text file, or in an encoding "
                    "nimbrel does not read. " +
                        std::string(save_instead)};
  }
  std::size_t line = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    // Every sequence is validated, so a bad byte is reported with its line, counted by the line
    // feeds before it.
    if (!NextUtf8CodePoint(bytes, at)) {
      std::string byte;
      AppendHex(byte, static_cast<std::uint8_t>(bytes[start]));
      return CsvFault{line, "the byte 0x" + byte +
                                " is not UTF-8: the file seems saved in another encoding, "
                                "such as Windows-1252. " +
                                save_instead};
    }
    if (bytes[start] == '\n') ++line;
  }
  return std::string(bytes);
}

std::variant<std::vector<CsvReadRecord>, CsvFault> ReadCsv(std::string_view bytes) {
  const auto decoded = CsvTextAsUtf8(bytes);
  if (const auto* fault = std::get_if<CsvFault>(&decoded)) return *fault;
  const std::string_view text = std::get<std::string>(decoded);
  // The separator is found once, from the header row, and holds for all records.
  const char separator = SeparatorOf(text);
  std::vector<CsvReadRecord> records;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvReadRecord record{line, {}};
    std::string field;
    bool ended = false;
    // This stays true only for a line with no character, quoted field or separator, and such a
    // line yields no record; a line holding only "," or only "" is kept as a record.
    bool blank = true;  // nothing at all on this line so far
    while (!ended) {
      if (i < text.size() && text[i] == '"') {
        const std::size_t opened_on = line;
        ++i;
        while (true) {
          // Reported at the line the quote opened on, since a missing close swallows the rest of
          // the file.
          if (i >= text.size()) return CsvFault{opened_on, "a quoted field is not closed: a '\"' is missing."};
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          // Line breaks inside quotes still advance the count, so later records keep their true
          // start line.
          if (c == '\n') ++line;
          field += c;
        }
        blank = false;
        // After a closing quote only a separator, LF, CRLF or the end may follow; a lone CR is
        // refused here, while an unquoted field keeps it as content.
        if (i < text.size() && text[i] != separator && text[i] != '\n' && !text.substr(i).starts_with("\r\n"))
          return CsvFault{line, "a quoted field must end at its closing '\"'; quote the whole field."};
      } else {
        while (i < text.size() && text[i] != separator && text[i] != '\n' && !text.substr(i).starts_with("\r\n")) {
          if (text[i] == '"')
            return CsvFault{line,
                            "a '\"' inside a field that does not begin with one; quote the whole field and "
                            "double the '\"'."};
          field += text[i++];
        }
        if (!field.empty()) blank = false;
      }
      // The guard is removed only after unquoting, undoing what CsvField wrote.
      record.fields.emplace_back(CsvUnguarded(field));
      field.clear();
      if (i < text.size() && text[i] == separator) {
        ++i;
        blank = false;
        continue;
      }
      ended = true;
      // A CR here always begins CRLF, since neither field loop stops at a lone CR, so two bytes
      // are skipped.
      if (i < text.size()) i += text[i] == '\r' ? 2 : 1;
      ++line;
    }
    if (!blank) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace nimbrel
