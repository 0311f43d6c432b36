// DBConn: the query shapes. Each runs Query, reads what it needs and closes the cursor.
#include "db/db_conn.h"
#include "db/row_values.h"
#include "foundation/variant/sprintf.h"

namespace dbutils {
namespace {
constexpr size_t kRowListCapacity = 1024;
constexpr size_t kAllRows = SIZE_MAX;
}  // namespace

RowsWithColumns DBConn::ReadRows(std::string sql, const SqlArgs& args, size_t limit, const RowAdmit& admit,
                                 const CellBytes& cells) {
  RowsWithColumns out;
  auto [rows, err] = Query(std::move(sql), args);
  if (err) {
    out.err = err;
    return out;
  }
  out.columns = rows.ColumnNames();
  rows.LimitBytes(cells.max);
  if (limit == kAllRows) out.rows.reserve(kRowListCapacity);
  while (out.rows.size() < limit && rows.Next()) {
    auto [row, readErr] = TakeRowValues(rows);
    if (!readErr && admit) readErr = admit(row, out.columns);
    if (readErr) {
      out.err = readErr;
      return out;
    }
    out.rows.push_back(std::move(row));
  }
  if (rows.PastByteLimit()) {
    out.err = cells.refusal ? cells.refusal : rows.Err();
  } else if (rows.Err()) {
    out.err = rows.Err();
  }
  return out;
}

utils::Result<int64_t> DBConn::RangeRows(const RowCallback& cb, std::string sql, const SqlArgs& args) {
  auto [rows, err] = Query(std::move(sql), args);
  if (err) return {0, err};
  int64_t count = 0;
  while (rows.Next()) {
    auto [row, readErr] = GetRowValues(rows);
    ++count;
    if (!cb(row, readErr)) break;
  }
  return {count, {}};
}

utils::Result<int64_t> DBConn::RangeRowsEx(const RowExCallback& cb, std::string sql, const SqlArgs& args) {
  RowsWithColumns all = ReadRows(std::move(sql), args, kAllRows);
  if (all.err) return {0, all.err};
  int64_t calls = 0;
  for (const SqlRow& row : all.rows) {
    const int64_t index = calls++;
    if (!cb(index, row, all.columns, {})) break;
  }
  return {calls, {}};
}

utils::Result<std::vector<SqlRow>> DBConn::GetRowList(std::string sql, const SqlArgs& args) {
  RowsWithColumns all = ReadRows(std::move(sql), args, kAllRows);
  if (!all.err) lastRows_ = all.rows;
  return {std::move(all.rows), all.err};
}

RowsWithColumns DBConn::GetRowListWithColumns(std::string sql, const SqlArgs& args) {
  return ReadRows(std::move(sql), args, kAllRows);
}

RowsWithColumns DBConn::GetRowListWithColumnsUpTo(size_t limit, std::string sql, const SqlArgs& args,
                                                  const RowAdmit& admit, const CellBytes& cells) {
  return ReadRows(std::move(sql), args, limit, admit, cells);
}

RowsWithColumns DBConn::GetFirstRowWithColumns(std::string sql, const SqlArgs& args) {
  RowsWithColumns first = ReadRows(std::move(sql), args, 1);
  if (first.err) first.rows.clear();
  return first;
}

utils::Result<std::optional<SqlRow>> DBConn::GetFirstRow(std::string sql, const SqlArgs& args) {
  RowsWithColumns first = GetFirstRowWithColumns(std::move(sql), args);
  if (first.err || first.rows.empty()) return {std::nullopt, first.err};
  return {std::move(first.rows.front()), {}};
}

utils::Result<std::optional<SqlValue>> DBConn::GetFirstVal(std::string sql, const SqlArgs& args) {
  auto [row, err] = GetFirstRow(std::move(sql), args);
  if (err || !row || row->empty()) return {std::nullopt, err};
  return {row->front(), {}};
}

std::string DBConn::GetFirstValAsStr(std::string_view def, std::string sql, const SqlArgs& args) {
  auto [v, err] = GetFirstVal(std::move(sql), args);
  return err || !v ? std::string(def) : v->AsString(def);
}

int64_t DBConn::GetFirstValAsInt64(int64_t def, std::string sql, const SqlArgs& args) {
  auto [v, err] = GetFirstVal(std::move(sql), args);
  return err || !v ? def : v->AsInt64(def);
}

utils::Result<std::vector<SqlValue>> DBConn::GetColumnIdxVals(size_t column, std::string sql, const SqlArgs& args) {
  auto [rows, err] = Query(std::move(sql), args);
  if (err) return {{}, err};
  std::vector<SqlValue> out;
  while (rows.Next()) {
    auto [row, readErr] = GetRowValues(rows);
    if (readErr) return {std::move(out), readErr};
    if (column >= row.size()) {
      return {std::move(out), utils::Error::New(utils::Sprintf("column index %d out of range", column))};
    }
    out.push_back(std::move(row[column]));
  }
  return {std::move(out), rows.Err()};
}

template <class T, class Scan>
utils::Result<std::vector<T>> DBConn::FirstColumn(std::string sql, const SqlArgs& args, Scan scan) {
  auto [rows, err] = Query(std::move(sql), args);
  if (err) return {{}, err};
  std::vector<T> out;
  while (rows.Next()) {
    T value{};
    if (utils::Error scanErr = scan(rows, value)) return {std::move(out), scanErr};
    out.push_back(std::move(value));
  }
  return {std::move(out), rows.Err()};
}

utils::Result<std::vector<std::string>> DBConn::GetFirstColAsStringList(std::string sql, const SqlArgs& args) {
  return FirstColumn<std::string>(std::move(sql), args,
                                  [](const platform::sqldb::Rows& r, std::string& v) { return r.ScanString(0, v); });
}

utils::Result<std::vector<utils::Time>> DBConn::GetFirstColAsTimeList(std::string sql, const SqlArgs& args) {
  return FirstColumn<utils::Time>(std::move(sql), args, [](const platform::sqldb::Rows& r, utils::Time& v) {
    platform::sqldb::DateTime t;
    utils::Error err = r.ScanDateTime(0, t);
    if (!err) v = FromDriverDateTime(t);
    return err;
  });
}

utils::Result<std::vector<int64_t>> DBConn::GetFirstColAsInt64List(std::string sql, const SqlArgs& args) {
  return FirstColumn<int64_t>(std::move(sql), args,
                              [](const platform::sqldb::Rows& r, int64_t& v) { return r.ScanInt64(0, v); });
}

utils::Result<int64_t> DBConn::GetRowCount(std::string sql, const SqlArgs& args) {
  auto [rows, err] = Query(std::move(sql), args);
  if (err) return {0, err};
  int64_t count = 0;
  while (rows.Next()) ++count;
  return {count, {}};
}

utils::Result<std::vector<std::string>> DBConn::GetColumns(std::string sql, const SqlArgs& args) {
  auto [rows, err] = Query(std::move(sql), args);
  if (err) return {{}, err};
  return {rows.ColumnNames(), {}};
}

utils::Result<std::vector<platform::sqldb::Column>> DBConn::GetColumnTypes(std::string sql, const SqlArgs& args) {
  auto [rows, err] = Query(std::move(sql), args);
  if (err) return {{}, err};
  return {rows.Columns(), {}};
}

utils::Result<std::vector<std::string>> DBConn::GetColumnsByTable(std::string_view table) {
  return GetColumns(utils::Sprintf("select * from %s where 1=0", table));
}

}  // namespace dbutils
