// dbutils::DataBackup: the writer of the table backup text format, and the reading of one row
// value of it. A stream holds table blocks; every line ends in "\r\n":
//
//   <table>,<key field list in lower case>      (the comma also for an empty key list)
//   <column names in query order, lower case, joined by ",">
//   [<value>,<value>,...]                         one line per row
//   <empty line>
//
// A row value is JSON: null, true / false, a number, a string, or one of two tagged objects for
// values a plain JSON value would not give back exactly:
//   {"$bytes":"<hex>"}   a byte string, upper-case hex (a BLOB with bytes that are not UTF-8,
//                        one byte 0 or 1 that is no BIT value, every SQLite BLOB, BIT beyond 0/1)
//   {"$text":"..."}      a text that a plain string would turn into something else ("$now$",
//                        which a restore reads as the current time)
// Every other value is written as before the tags existed, so an older reader reads it alike:
// integers as decimal digits; floats as the shortest text that reads back as the same number,
// with ".0" when it would read as an integer; texts and MariaDB byte strings that are UTF-8 as
// JSON strings (every control character escaped, so a row never spans two lines); a MariaDB
// BIT value of one byte 0 or 1 as false or true; date-times as "YYYY-MM-DD hh:mm:ss" with the
// fraction of a second when there is one, MariaDB's zero date as "0000-00-00 00:00:00".
// Older writers never wrote an object, so no older file holds a tag. The writer does not check
// the stream; the caller does (BackupTable reports a failed stream).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_literal.h"
#include "db/sql_value.h"
#include "foundation/core/error.h"
#include "wrapper/super_value.h"

namespace dbutils {

inline constexpr std::string_view kBackupLineEnd = "\r\n";
// The longest line a backup writes and a restore reads (without its line end).
inline constexpr size_t kBackupMaxLine = 16 * 1024 * 1024;

// What the writer knows of a column beyond its value.
struct BackupColumn {
  bool bit = false;  // a MariaDB BIT column
};

class DataBackup {
 public:
  // columns: one entry per column of the rows that follow (missing entries count as plain).
  DataBackup(std::ostream& w, SqlDialect dialect, std::vector<BackupColumn> columns = {})
      : w_(w), dialect_(dialect), columns_(std::move(columns)) {}
  void WriteTable(std::string_view table, std::string_view keyFields,
                  const std::vector<std::string>& columns);
  // A row holding a NaN or infinite float, which JSON cannot write, or whose line would be
  // longer than kBackupMaxLine, which no restore reads, is refused unwritten.
  utils::Error WriteRow(const SqlRow& row);
  void WriteEnd() { w_ << kBackupLineEnd; }

 private:
  std::ostream& w_;
  SqlDialect dialect_;
  std::vector<BackupColumn> columns_;
};

// One row value as the format writes it.
std::string BackupValueText(const SqlValue& v, SqlDialect dialect = SqlDialect::MySQL,
                            BackupColumn column = {});

// One row value as its column gets it back. A plain text is subject to "$now$" (literalText
// false); a tagged text is not. A tag that is not well formed is an error.
struct RestoredValue {
  utils::Variant value;
  bool literalText = false;
};
utils::Result<RestoredValue> RestoredValueOf(const wrapper::SuperValue& v);

}  // namespace dbutils
