// CSV fields as nimbrel writes them and as a reader takes the guard off.
#include <gtest/gtest.h>

#include <string>

#include "core/stations/stations_csv.h"
#include "core/text/csv.h"

namespace nimbrel {
namespace {

TEST(Csv, GuardsFormulaLeadsThenQuotesAsNeeded) {
  const struct {
    std::string field;
    std::string written;
  } cases[] = {
      {"S001", "S001"},
      {"", ""},
      {"A=B1", "A=B1"},  // only the first character can start a formula
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM", "'@SUM"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},  // a carriage return needs quotes as well
      {"'=x", "''=x"},        // a leading ' is guarded too, so the guard can be taken off again
      {"'x", "''x"},
      {"-2,3", "\"'-2,3\""},
      {"@A\"B", "\"'@A\"\"B\""},
      {"A,\"B", "\"A,\"\"B\""},
      {"a\nb", "\"a\nb\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvField(c.field), c.written) << c.field;
  }
  EXPECT_EQ(CsvRecord({"id", "=1+2", "a,b"}), "id,'=1+2,\"a,b\"\n");
}

TEST(Csv, UnguardedGivesBackWhatWasGuarded) {
  for (const std::string field : {"=1+2", "+1", "-2", "@SUM", "\t=1", "\r=1", "'=x", "'x", "''", "S001", "'", ""}) {
    std::string unquoted = CsvField(field);
    if (unquoted.starts_with('"')) unquoted = unquoted.substr(1, unquoted.size() - 2);
    EXPECT_EQ(CsvUnguarded(unquoted), field) << field;
  }
  EXPECT_EQ(CsvUnguarded("'S001"), "'S001");  // not a guard: nothing to take off
}

}  // namespace
}  // namespace nimbrel
