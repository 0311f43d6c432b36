// dbutils::DataBackup: the writer of the table backup text format. A stream holds table blocks;
// every line ends in "\r\n":
//
//   <table>,<key field list in lower case>      (the comma also for an empty key list)
//   <column names in query order, lower case, joined by ",">
//   [<value>,<value>,...]                         one line per row
//   <empty line>
//
// A row value is its JSON text (ToJSONValString) after two rules: a byte string of exactly one
// byte 0 or 1 is false or true, any other byte string the text of its bytes; a float is the
// shortest text that reads back as the same number. Line feeds inside
// texts are escaped, so a row never spans two lines. The writer does not check the stream; the
// caller does (BackupTable reports a failed stream).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_value.h"
#include "foundation/error.h"

namespace dbutils {

inline constexpr std::string_view kBackupLineEnd = "\r\n";

class DataBackup {
 public:
  explicit DataBackup(std::ostream& w) : w_(w) {}
  void WriteTable(std::string_view table, std::string_view keyFields, const std::vector<std::string>& columns);
  // A row holding a NaN or infinite float, which JSON cannot write, is refused unwritten.
  utils::Error WriteRow(const SqlRow& row);
  void WriteEnd() { w_ << kBackupLineEnd; }

 private:
  std::ostream& w_;
};

// One row value as the format writes it.
std::string BackupValueText(const SqlValue& v);

}  // namespace dbutils
