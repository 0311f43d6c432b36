#include "db/rows_to_json.h"

#include "db/decimal_text.h"
#include "foundation/core/utf8.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "value/json_escape.h"

namespace PrjDBUtils {
namespace {

const char kColumnsLess[] = "columns is less than row";

// Texts and byte strings go into the record straight from the cell: one copy.
void StoreCell(wrapper::SuperValue& rec, const std::string& name, const dbutils::SqlValue& cell) {
  const utils::Variant& v = cell.Value();
  if (v.IsNone()) return;
  if (const bool* bit = dbutils::BitValue(v)) {
    rec.SetKeyValue(name, *bit);
  } else if (const auto* b = v.Get<utils::Bytes>()) {
    rec.SetKeyString(name, std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  } else if (const auto* text = v.Get<std::string>()) {
    rec.SetKeyString(name, *text);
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

// Rows of one query are all as wide as the first; a wider one later is refused as well rather
// than read past the names.
utils::Error CheckWidths(const std::vector<dbutils::SqlRow>& rows, const std::vector<std::string>& columns) {
  for (const dbutils::SqlRow& row : rows) {
    if (columns.size() < row.size()) return utils::Error::New(kColumnsLess);
  }
  return {};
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
  if (utils::Error err = CheckWidths(rows, columns)) return err;
  for (const dbutils::SqlRow& row : rows) {
    wrapper::SuperValue rec = array.AppendObject();
    FillRecord(rec, row, columns, cb, lowerNames);
  }
  return {};
}

utils::Error JsonMoveFromRowsAndColumnWithCb3Ex(wrapper::SuperValue& array, std::vector<dbutils::SqlRow>&& rows,
                                                const std::vector<std::string>& columns, const TPreProcessRecCB& cb,
                                                bool lowerNames) {
  if (utils::Error err = CheckWidths(rows, columns)) return err;
  for (dbutils::SqlRow& row : rows) {
    wrapper::SuperValue rec = array.AppendObject();
    FillRecord(rec, row, columns, cb, lowerNames);
    dbutils::SqlRow().swap(row);  // its memory goes back now, not after the last row
  }
  rows.clear();
  return {};
}

namespace {

// A JSON string with its quotes, every character above 0x7F escaped (\uXXXX, a pair above
// U+FFFF); a control character, quote or backslash counted as the longest escape.
size_t JsonStringBytes(std::string_view s) {
  size_t n = 2;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!QjCommonLib::kJsonByteNeedsLook[c]) {
      ++n;
      ++i;
    } else if (c < 0x80) {
      n += 6;
      ++i;
    } else {
      const utils::DecodedRune d = utils::DecodeRune(s, i);
      n += d.rune > 0xFFFF ? 12 : 6;
      i += d.size;
    }
  }
  return n;
}

// A number, a boolean or a date-time text, at its longest.
constexpr size_t kScalarJsonBytes = 32;

size_t CellJsonBytes(const dbutils::SqlValue& cell) {
  const utils::Variant& v = cell.Value();
  if (const auto* b = v.Get<utils::Bytes>()) {
    return JsonStringBytes(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  }
  if (const auto* text = v.Get<std::string>()) return JsonStringBytes(*text);
  return kScalarJsonBytes;
}

}  // namespace

size_t RecordJsonBytes(const dbutils::SqlRow& row, const std::vector<std::string>& columns) {
  size_t n = 3;  // the braces and the comma before the next record
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i].IsNull()) continue;  // written as no member at all
    n += (i < columns.size() ? JsonStringBytes(columns[i]) : 2) + 2 + CellJsonBytes(row[i]);
  }
  return n;
}

namespace {

utils::Error ReplyBytesRefusal(int64_t limit) {
  return utils::Error::New(utils::Sprintf("查询结果超出最大允许打包字节数(%d)", limit));
}

}  // namespace

dbutils::DBConn::RowAdmit ReplyBytesAdmit(int64_t limit) {
  if (limit <= 0) return nullptr;
  return [limit, total = size_t{0}](const dbutils::SqlRow& row, const std::vector<std::string>& columns) mutable {
    total += RecordJsonBytes(row, columns);
    if (total <= static_cast<uint64_t>(limit)) return utils::Error();
    return ReplyBytesRefusal(limit);
  };
}

dbutils::CellBytes ReplyCellBytes(int64_t limit) {
  if (limit <= 0) return {};
  return {static_cast<uint64_t>(limit), ReplyBytesRefusal(limit)};
}

void CheckSetUpdateVal2(dbutils::RecUpdateUpbuilder& builder, const wrapper::SuperValue& rec,
                        const std::string& fieldName, std::string_view memberName) {
  utils::Variant v = dbutils::ColumnValueOf(rec.ValueByName(memberName.empty() ? std::string_view(fieldName) : memberName));
  if (!v.IsNone()) builder.SetValue(fieldName, std::move(v));
}

}  // namespace PrjDBUtils
