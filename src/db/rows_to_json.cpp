#include "db/rows_to_json.h"

#include "db/decimal_text.h"
#include "foundation/core/utf8.h"
#include "foundation/text/date_helpers.h"

namespace PrjDBUtils {
namespace {

const char kColumnsLess[] = "columns is less than row";

void StoreCell(wrapper::SuperValue& rec, const std::string& name, const dbutils::SqlValue& cell) {
  const utils::Variant& v = cell.Value();
  if (v.IsNone()) return;
  if (const bool* bit = dbutils::BitValue(v)) {
    rec.SetKeyValue(name, *bit);
  } else if (const auto* b = v.Get<utils::Bytes>()) {
    rec.SetKeyValue(name, std::string(b->begin(), b->end()));
  } else if (const auto* t = v.Get<utils::Time>()) {
    rec.SetKeyValue(name, utils::DateTimeString3(*t));
  } else {
    rec.SetKeyValue(name, v);
  }
}

void FillRecord(wrapper::SuperValue& rec, const dbutils::SqlRow& row, const std::vector<std::string>& columns,
                const TPreProcessRecCB& cb, bool lowerNames) {
  for (size_t i = 0; i < row.size(); ++i) {
    std::string name = lowerNames ? utils::ToLower(columns[i]) : columns[i];
    dbutils::SqlValue value = row[i];
    bool skip = false;
    if (cb) cb(rec, name, value, row, skip);
    if (!skip) StoreCell(rec, name, value);
  }
}

}  // namespace

utils::Error JsonCopyFromRowAndColumnWithCb0(wrapper::SuperValue& rec, const dbutils::SqlRow& row,
                                             const std::vector<std::string>& columns, const TPreProcessRecCB& cb,
                                             bool lowerNames) {
  if (columns.size() < row.size()) return utils::Error::New(kColumnsLess);
  FillRecord(rec, row, columns, cb, lowerNames);
  return {};
}

utils::Error JsonCopyFromRowsAndColumnWithCb3Ex(wrapper::SuperValue& array, const std::vector<dbutils::SqlRow>& rows,
                                                const std::vector<std::string>& columns, const TPreProcessRecCB& cb,
                                                bool lowerNames) {
  if (rows.empty()) return {};
  // Rows of one query are all as wide as the first; a wider one later is refused as well
  // rather than read past the names.
  for (const dbutils::SqlRow& row : rows) {
    if (columns.size() < row.size()) return utils::Error::New(kColumnsLess);
  }
  for (const dbutils::SqlRow& row : rows) {
    wrapper::SuperValue rec = array.AppendObject();
    FillRecord(rec, row, columns, cb, lowerNames);
  }
  return {};
}

void CheckSetUpdateVal2(dbutils::RecUpdateUpbuilder& builder, const wrapper::SuperValue& rec,
                        const std::string& fieldName, std::string_view memberName) {
  utils::Variant v = dbutils::ColumnValueOf(rec.ValueByName(memberName.empty() ? std::string_view(fieldName) : memberName));
  if (!v.IsNone()) builder.SetValue(fieldName, std::move(v));
}

}  // namespace PrjDBUtils
