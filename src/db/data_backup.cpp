#include "db/data_backup.h"

#include "db/sql_literal.h"
#include "foundation/json_builder.h"
#include "foundation/utf8.h"

namespace dbutils {

std::string BackupValueText(const SqlValue& v) {
  if (const bool* bit = BitValue(v.Value())) return *bit ? "true" : "false";
  // Floats as the shortest text that reads back as the same number (six fixed decimals would
  // lose digits and turn small values into zero).
  if (v.Value().IsFloat() && !CheckWritable(v.Value())) return ShortestFloatText(v.Value());
  if (const auto* b = v.Value().Get<utils::Bytes>()) return utils::ToJSONValString(std::string(b->begin(), b->end()));
  return utils::ToJSONValString(v.Value());
}

void DataBackup::WriteTable(std::string_view table, std::string_view keyFields, const std::vector<std::string>& columns) {
  w_ << table << ',' << utils::ToLower(keyFields) << kBackupLineEnd;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) w_ << ',';
    w_ << utils::ToLower(columns[i]);
  }
  w_ << kBackupLineEnd;
}

utils::Error DataBackup::WriteRow(const SqlRow& row) {
  for (const SqlValue& v : row) {
    if (utils::Error err = CheckWritable(v.Value())) return err;
  }
  w_ << '[';
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) w_ << ',';
    w_ << BackupValueText(row[i]);
  }
  w_ << ']' << kBackupLineEnd;
  return {};
}

}  // namespace dbutils
