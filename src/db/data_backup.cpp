#include "db/data_backup.h"

#include "foundation/json_builder.h"
#include "foundation/utf8.h"

namespace dbutils {

std::string BackupValueText(const SqlValue& v) {
  if (const bool* bit = BitValue(v.Value())) return *bit ? "true" : "false";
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

void DataBackup::WriteRow(const SqlRow& row) {
  w_ << '[';
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) w_ << ',';
    w_ << BackupValueText(row[i]);
  }
  w_ << ']' << kBackupLineEnd;
}

}  // namespace dbutils
