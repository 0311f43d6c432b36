#include "db/table_backup.h"

#include <algorithm>

#include "db/data_backup.h"
#include "db/decimal_text.h"
#include "db/plain_name.h"
#include "db/text_split.h"
#include "foundation/core/utf8.h"
#include "foundation/files/buf_reader.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "wrapper/super_value.h"

namespace dbutils {
namespace {

constexpr size_t kMaxLine = kBackupMaxLine;

// A column name as the dialect quotes names, so that "order", "Mixed Case" or "名前" is one name.
std::string QuotedName(std::string_view name, SqlDialect dialect) {
  const std::string q = dialect == SqlDialect::MySQL ? "`" : "\"";
  return q + utils::ReplaceAll(std::string(name), q, q + q) + q;
}

// The key field list with each name quoted, joined by ";".
std::string QuotedKeys(std::string_view keys, SqlDialect dialect) {
  std::string out;
  for (const std::string& key : SplitKeyFields(keys)) {
    if (key.empty()) continue;
    if (!out.empty()) out += ";";
    out += QuotedName(key, dialect);
  }
  return out;
}

// A backup names its tables as they were given to it: qualified ("db.t"), in back quotes, with
// "$" or in UTF-8, as a database reads a table name unquoted.
constexpr NameChars kTableNameChars{"$.`", true};

// Whole lines of any length up to kMaxLine, without their "\n" or "\r\n".
class LineReader {
 public:
  explicit LineReader(utils::Reader& in) : buf_(in) {}

  // False at the end of the data or on a read error (err() tells which).
  bool Next(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    while (true) {
      utils::BufReader::Line piece = buf_.ReadLine();
      if (piece.err) {
        if (!piece.err.Is(utils::ErrorKind::kEndOfStream)) err_ = piece.err;
        return any && !err_;
      }
      any = true;
      if (line.size() + piece.bytes.size() > kMaxLine) {
        tooLong = true;
      } else if (!tooLong) {
        line.append(piece.bytes.begin(), piece.bytes.end());
      }
      if (!piece.is_prefix) return true;
    }
  }
  const utils::Error& err() const { return err_; }

 private:
  utils::BufReader buf_;
  utils::Error err_;
};

class Restorer {
 public:
  Restorer(DBConn& conn, RestoreTarget& target, const RestoreTableCheck& check, const RestoreErrorCallback& onError)
      : conn_(conn), target_(target), check_(check), onError_(onError) {}

  // False when the restore stops.
  bool Line(const std::string& line) {
    if (line.empty()) {
      EndBlock();
      return true;
    }
    switch (counter_) {
      case 0: return Header(line);
      case 1: return Columns(line);
      default: return Row(line);
    }
  }
  void EndBlock() {
    if (counter_ > 2) total_ += counter_ - 2;
    counter_ = 0;
  }
  bool Report(const std::string& text, const utils::Error& err) { return !onError_ || onError_(text, err); }
  // A row that is not restored: reported, and the restore's error unless a statement failed.
  bool Skip(const std::string& text, const utils::Error& err) {
    if (!skipErr_) skipErr_ = utils::Error::New(utils::Sprintf("a row was not restored: %s", err.Text()));
    return Report(text, err);
  }
  int64_t total() const { return total_; }
  const utils::Error& lastErr() const { return lastErr_ ? lastErr_ : skipErr_; }

 private:
  bool Header(const std::string& line) {
    counter_ = 1;
    const size_t comma = line.find(',');
    target_.Updatetable = line.substr(0, comma);
    if (comma != std::string::npos) target_.Keyfields = line.substr(comma + 1);
    if (IsPlainName(target_.Updatetable, kTableNameChars)) return true;
    // The name goes into SQL text unquoted; a name that is not plain could change the statement.
    const std::string bad = target_.Updatetable;
    target_.Updatetable.clear();
    return Report(line, utils::Error::New(utils::Sprintf("invalid table name: %s", bad)));
  }

  bool Columns(const std::string& line) {
    counter_ = 2;
    columns_ = SplitAll(line, ",");
    std::vector<std::string> known;
    if (!target_.Updatetable.empty()) {
      for (const std::string& c : conn_.GetColumnsByTable(target_.Updatetable).value) known.push_back(utils::ToLower(c));
    }
    width_ = columns_.size();
    for (std::string& name : columns_) {
      if (std::find(known.begin(), known.end(), utils::ToLower(name)) == known.end()) name.clear();
    }
    if (check_ && !check_(columns_)) return false;
    for (std::string& name : columns_) {
      if (!name.empty()) name = QuotedName(name, Dialect());
    }
    return true;
  }

  bool Row(const std::string& line) {
    if (target_.Updatetable.empty()) return true;
    auto [values, parseErr] = wrapper::NewSVFromBuf(line);
    if (parseErr) return Skip(line, parseErr);
    // A short row would write NULL over the columns it lacks.
    if (!values.IsArray() || static_cast<size_t>(values.Length()) < width_) {
      return Skip(line, utils::Error::New(
                            utils::Sprintf("short line: %d values for %d columns", values.Length(), static_cast<int64_t>(width_))));
    }
    RecUpdateUpbuilder rec;
    rec.Dialect = Dialect();
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].empty()) continue;
      auto [restored, valueErr] = RestoredValueOf(values.ValueByIndex(static_cast<int>(i)));
      if (!valueErr) valueErr = CheckWritable(restored.value);
      if (valueErr) return Skip(line, valueErr);
      if (restored.literalText) {
        rec.SetValues(utils::VariantList{utils::Variant(columns_[i]), std::move(restored.value)});
      } else {
        rec.SetValue(columns_[i], std::move(restored.value));
      }
    }
    std::string sql;
    utils::Error err;
    if (!target_.Keyfields.empty()) {
      UpsertOutcome out =
          conn_.ExecuteUpOrInsertByDBEx(rec, QuotedKeys(target_.Keyfields, Dialect()), target_.Updatetable);
      sql = std::move(out.sql);
      err = out.err;
    } else {
      const BoundSql insert = rec.BuildInsert(target_.Updatetable);
      sql = insert.Display(Dialect());
      err = conn_.ExecSql(insert.sql, insert.args).err;
    }
    if (!err) {
      ++counter_;
      return true;
    }
    lastErr_ = err;
    return Report(sql, err);
  }

  DBConn& conn_;
  RestoreTarget& target_;
  const RestoreTableCheck& check_;
  const RestoreErrorCallback& onError_;
  SqlDialect Dialect() const { return DialectOfDriver(conn_.DriverName()); }

  std::vector<std::string> columns_;
  size_t width_ = 0;  // the columns of the column line, the table's or not
  utils::Error skipErr_;
  int64_t counter_ = 0;
  int64_t total_ = 0;
  utils::Error lastErr_;
};

// What the backup selects from a table, and what the writer needs to know of its columns. On
// MariaDB a FLOAT column is read as a DOUBLE: the server writes a FLOAT's text with six digits,
// which does not give the stored float back; its exact value as a double does.
struct BackupQuery {
  std::string sql;
  std::vector<BackupColumn> columns;
};

utils::Result<BackupQuery> BackupQueryOf(DBConn& conn, std::string_view table) {
  BackupQuery q{utils::Sprintf("select * from %s", table), {}};
  if (DialectOfDriver(conn.DriverName()) != SqlDialect::MySQL) return {std::move(q), {}};
  auto [types, err] = conn.GetColumnTypes(utils::Sprintf("select * from %s limit 0", table));
  if (err) return {std::move(q), err};
  std::string list;
  for (const platform::sqldb::Column& c : types) {
    const bool isFloat = c.type.starts_with("FLOAT");
    q.columns.push_back(BackupColumn{c.type == "BIT"});
    std::string name = "`" + utils::ReplaceAll(c.name, "`", "``") + "`";
    if (!list.empty()) list += ",";
    list += isFloat ? utils::Sprintf("CAST(%s AS DOUBLE) AS %s", name, name) : name;
  }
  q.sql = utils::Sprintf("select %s from %s", list, table);
  return {std::move(q), {}};
}

}  // namespace

utils::Error BackupTable(DBConn& conn, std::ostream& out, std::string_view table, std::string_view keyFields) {
  auto [query, queryErr] = BackupQueryOf(conn, table);
  if (queryErr) {
    out << kBackupLineEnd;
    return queryErr;
  }
  DataBackup backup(out, DialectOfDriver(conn.DriverName()), std::move(query.columns));
  utils::Error rowErr;
  auto [rows, err] = conn.RangeRowsEx(
      [&](int64_t index, const SqlRow& row, const std::vector<std::string>& columns, const utils::Error&) {
        if (index == 0) backup.WriteTable(table, keyFields, columns);
        rowErr = backup.WriteRow(row);
        return !rowErr;
      },
      std::move(query.sql));
  backup.WriteEnd();
  if (err) return err;
  if (rowErr) return utils::Error::New(utils::Sprintf("backup of %s: %s", table, rowErr.Text()));
  out.flush();
  if (!out) return utils::Error::New(utils::Sprintf("backup of %s: writing the stream failed", table));
  return {};
}

utils::Result<int64_t> RestoreTable(DBConn& conn, utils::Reader& in, RestoreTarget& target,
                                    const RestoreTableCheck& check, const RestoreErrorCallback& onError) {
  Restorer restorer(conn, target, check, onError);
  LineReader lines(in);
  std::string line;
  bool tooLong = false;
  bool going = true;
  while (going && lines.Next(line, tooLong)) {
    going = tooLong ? restorer.Skip(line.substr(0, 64), utils::Error::New("line longer than 16 MiB"))
                    : restorer.Line(line);
  }
  restorer.EndBlock();
  if (lines.err()) return {restorer.total(), lines.err()};
  return {restorer.total(), restorer.lastErr()};
}

}  // namespace dbutils
