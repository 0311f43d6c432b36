// The "mysql" driver over MariaDB Connector/C. Every connection uses the character set
// utf8mb4, verified after connecting (mysql_session_charset.h), a strict session sql_mode by
// allow-list whose reading modes are the same for every session of a DB (mysql_sql_mode.h),
// read back and checked, counts the rows an UPDATE found (not only those it changed, as SQLite
// counts them), and runs one statement per call (multi-statements are off). A statement without
// arguments goes over the text protocol; one with arguments is prepared and its arguments are
// bound, never written into the text. Rows of either protocol are streamed, one row at a time
// in the client, and a cell past the rows' byte bound (DriverRows::LimitBytes) is never copied
// out of it. Server errors read "Error <code> (<state>): <message>"; failures to reach the
// server, and losing it, are connection errors and retire the connection.
#include <errmsg.h>
#include <mysql.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sqldb/internal/builtin_drivers.h"
#include "platform/sqldb/internal/mysql_dsn.h"
#include "platform/sqldb/internal/mysql_session_charset.h"
#include "platform/sqldb/internal/mysql_sql_mode.h"
#include "platform/sqldb/internal/mysql_values.h"

namespace platform::sqldb::internal {
namespace {

bool IsConnectionErrno(unsigned code) {
  return code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == CR_UNKNOWN_HOST ||
         code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED;
}

// The server's errors of a key or a table that is there already, of a lock waited on too long,
// and of a statement chosen as a deadlock's victim (the server undid its transaction).
constexpr unsigned kDuplicateEntry = 1062;
constexpr unsigned kTableExists = 1050;
constexpr unsigned kLockWaitTimeout = 1205;
constexpr unsigned kDeadlock = 1213;

os::ErrorKind KindOf(unsigned code) {
  if (IsConnectionErrno(code)) return os::ErrorKind::kConnection;
  if (code == kDuplicateEntry || code == kTableExists) return os::ErrorKind::kAlreadyExists;
  if (code == kLockWaitTimeout) return os::ErrorKind::kTimeout;
  if (code == kDeadlock) return os::ErrorKind::kAborted;
  return os::ErrorKind::kOther;
}

os::Error MakeError(unsigned code, const char* state, const char* message) {
  return os::Error::New(KindOf(code), "Error " + std::to_string(code) + " (" + state + "): " + message);
}

// The same failure as a failure of the connection.
os::Error AsConnectionError(const os::Error& err) {
  return os::Error::New(os::ErrorKind::kConnection, err.Text());
}

os::Error ConnError(MYSQL* m) { return MakeError(mysql_errno(m), mysql_sqlstate(m), mysql_error(m)); }
os::Error StmtError(MYSQL_STMT* s) { return MakeError(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s)); }

struct ResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;
struct StmtClose {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtClose>;

std::vector<Column> ColumnsOf(MYSQL_RES* res) {
  std::vector<Column> columns;
  const unsigned n = mysql_num_fields(res);
  const MYSQL_FIELD* fields = mysql_fetch_fields(res);
  for (unsigned i = 0; i < n; ++i) columns.push_back(Column{fields[i].name, MysqlTypeName(fields[i])});
  return columns;
}

// A field of the current row as text; nothing for NULL.
std::optional<std::string> Field(MYSQL_ROW row, const unsigned long* lengths, unsigned i) {
  if (!row || !lengths || !row[i]) return std::nullopt;
  return std::string(row[i], lengths[i]);
}

// Sets utf8mb4 for the session, reads back its character sets and its sql_mode as the server
// gave it; a session that does not speak utf8mb4 is refused (mysql_session_charset.h).
os::Error StartSession(MYSQL* m, const std::string& source, std::string& server_mode) {
  static const std::string kNames = "SET NAMES utf8mb4";
  static const std::string kAsk = std::string(kAskSessionCharsets) + ", @@SESSION.sql_mode";
  if (mysql_real_query(m, kNames.data(), kNames.size()) != 0) return ConnError(m);
  if (mysql_real_query(m, kAsk.data(), kAsk.size()) != 0) return ConnError(m);
  ResultPtr res(mysql_store_result(m));
  if (!res) return ConnError(m);
  if (mysql_num_fields(res.get()) != 4) return os::Error::New("Error: the server did not tell the session's settings");
  MYSQL_ROW row = mysql_fetch_row(res.get());
  const unsigned long* lengths = mysql_fetch_lengths(res.get());
  if (os::Error refusal =
          SessionCharsetRefusal(source, {Field(row, lengths, 0), Field(row, lengths, 1), Field(row, lengths, 2)})) {
    return refusal;
  }
  server_mode = Field(row, lengths, 3).value_or("");
  return {};
}

// Sets the session's sql_mode from the server's by the allow-list of mysql_sql_mode.h, with
// the reading modes as reading says; a connection that cannot be set so is not used.
os::Error SetSessionSqlMode(MYSQL* m, const std::string& server_mode, const SessionReading& reading) {
  const std::string session = SessionSqlMode(server_mode, reading);
  if (session == server_mode) return {};
  const std::string set = SetSessionSqlModeStatement(session);
  if (set.empty()) return os::Error::New("Error: the server's sql_mode \"" + server_mode + "\" cannot be set for the session");
  if (mysql_real_query(m, set.data(), set.size()) != 0) return ConnError(m);
  return {};
}

// Reads back the sql_mode the session runs with once it is set up: one that reads statement
// text otherwise than reading (a proxy that drops the SET) is refused.
os::Error CheckSessionReading(MYSQL* m, const SessionReading& reading) {
  static const std::string kAsk = "SELECT @@SESSION.sql_mode";
  if (mysql_real_query(m, kAsk.data(), kAsk.size()) != 0) return ConnError(m);
  ResultPtr res(mysql_store_result(m));
  if (!res) return ConnError(m);
  MYSQL_ROW row = mysql_fetch_row(res.get());
  const unsigned long* lengths = mysql_fetch_lengths(res.get());
  const std::string mode = row && row[0] && lengths ? std::string(row[0], lengths[0]) : std::string();
  if (ServerReading(mode) == reading) return {};
  return os::Error::New("Error: the session's sql_mode \"" + mode +
                        "\" reads statements otherwise than the data source's");
}

int64_t AffectedRows(my_ulonglong n) { return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<int64_t>(n); }

class MysqlConn;

// Rows of the text protocol, streamed from the server by mysql_use_result: a reader that stops
// early (a row limit) never holds more than the rows it read. Closing drains what the server
// still sends, and any further result sets, so that the connection is ready again.
class TextRows : public DriverRows {
 public:
  TextRows(ResultPtr res, MysqlConn& conn) : res_(std::move(res)), conn_(conn), columns_(ColumnsOf(res_.get())) {}
  ~TextRows() override;
  const std::vector<Column>& Columns() const override { return columns_; }
  bool Next(std::vector<Value>& row, os::Error& err) override;

 private:
  ResultPtr res_;
  MysqlConn& conn_;
  std::vector<Column> columns_;
};

// Rows of a prepared statement, streamed from the server row by row (never stored whole in the
// client): each column is fetched as its text form into a small buffer of its own, which tells
// the column's length; a longer cell is read whole by mysql_stmt_fetch_column once the byte
// bound admits it, so a cell past the bound is never copied. Closing reads and drops the rows
// the server still sends, and any further result sets of a CALL.
class StmtRows : public DriverRows {
 public:
  StmtRows(StmtPtr stmt, ResultPtr meta)
      : stmt_(std::move(stmt)), meta_(std::move(meta)), columns_(ColumnsOf(meta_.get())) {}
  ~StmtRows() override {
    for (int rc = 0; !done_ && rc != MYSQL_NO_DATA && rc != 1;) rc = mysql_stmt_fetch(stmt_.get());
    while (mysql_stmt_more_results(stmt_.get()) && mysql_stmt_next_result(stmt_.get()) == 0) {
    }
  }

  os::Error Start() {
    const size_t n = columns_.size();
    buffers_.assign(n, std::string(kSmallCell, '\0'));
    lengths_.assign(n, 0);
    nulls_.assign(n, 0);
    binds_.assign(n, MYSQL_BIND{});
    for (size_t i = 0; i < n; ++i) Bind(binds_[i], buffers_[i].data(), buffers_[i].size(), i);
    if (mysql_stmt_bind_result(stmt_.get(), binds_.data()) != 0) return StmtError(stmt_.get());
    return {};
  }

  const std::vector<Column>& Columns() const override { return columns_; }

  bool Next(std::vector<Value>& row, os::Error& err) override {
    if (done_) return false;
    const int rc = mysql_stmt_fetch(stmt_.get());
    if (rc == MYSQL_NO_DATA) return End();
    if (rc == 1) {
      err = StmtError(stmt_.get());
      return End();
    }
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta_.get());
    row.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (nulls_[i]) {
        row.emplace_back();
        continue;
      }
      const unsigned long length = lengths_[i];
      if (!TakeBytes(length, err)) {
        row.clear();
        return false;  // the rows left are read and dropped when the rows close
      }
      if (length <= buffers_[i].size()) {
        row.push_back(MysqlValue(fields[i], buffers_[i].data(), length));
        continue;
      }
      // Truncated: the whole cell, read into a buffer of its length.
      std::string whole(length, '\0');
      unsigned long got = 0;
      MYSQL_BIND b;
      Bind(b, whole.data(), whole.size(), i, &got);
      if (mysql_stmt_fetch_column(stmt_.get(), &b, static_cast<unsigned>(i), 0) != 0) {
        err = StmtError(stmt_.get());
        row.clear();
        return false;
      }
      row.push_back(MysqlValue(fields[i], whole.data(), length));
    }
    return true;
  }

 private:
  // The first bytes of each cell: numbers, dates and short texts come whole with the row.
  static constexpr size_t kSmallCell = 64;

  bool End() {
    done_ = true;
    return false;
  }
  void Bind(MYSQL_BIND& b, char* data, size_t size, size_t i, unsigned long* length = nullptr) {
    b = MYSQL_BIND{};
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = data;
    b.buffer_length = size;
    b.length = length ? length : &lengths_[i];
    b.is_null = &nulls_[i];
  }

  StmtPtr stmt_;
  ResultPtr meta_;
  std::vector<Column> columns_;
  std::vector<std::string> buffers_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  std::vector<MYSQL_BIND> binds_;
  bool done_ = false;  // the server sent its last row
};

// The bound form of arguments; the storage stays put while the statement executes.
class BoundArgs {
 public:
  explicit BoundArgs(std::span<const Value> args) : binds_(args.size()), times_(args.size()), ints_(args.size()) {
    for (size_t i = 0; i < args.size(); ++i) BindOne(i, args[i]);
  }
  MYSQL_BIND* data() { return binds_.data(); }

 private:
  void BindOne(size_t i, const Value& v) {
    MYSQL_BIND& b = binds_[i];
    b = MYSQL_BIND{};
    if (std::holds_alternative<std::monostate>(v)) {
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = const_cast<int64_t*>(n);
    } else if (const auto* u = std::get_if<uint64_t>(&v)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = const_cast<uint64_t*>(u);
      b.is_unsigned = 1;
    } else if (const auto* d = std::get_if<double>(&v)) {
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = const_cast<double*>(d);
    } else if (const auto* f = std::get_if<bool>(&v)) {
      ints_[i] = *f ? 1 : 0;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &ints_[i];
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = const_cast<char*>(s->data());
      b.buffer_length = s->size();
    } else if (const auto* by = std::get_if<Bytes>(&v)) {
      b.buffer_type = MYSQL_TYPE_BLOB;
      b.buffer = const_cast<uint8_t*>(by->data());
      b.buffer_length = by->size();
    } else if (const auto* t = std::get_if<DateTime>(&v)) {
      times_[i] = ToMysqlTime(*t);
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &times_[i];
    }
  }

  std::vector<MYSQL_BIND> binds_;
  std::vector<MYSQL_TIME> times_;
  std::vector<int64_t> ints_;
};

class MysqlConn : public DriverConn {
 public:
  explicit MysqlConn(MYSQL* m) : m_(m) {}
  ~MysqlConn() override { mysql_close(m_); }

  os::Error Query(const std::string& sql, std::span<const Value> args, std::unique_ptr<DriverRows>& rows) override {
    if (!args.empty()) return Prepared(sql, args, &rows, nullptr);
    if (os::Error err = Run(sql)) return err;
    ResultPtr res(mysql_use_result(m_));
    if (!res) {
      if (mysql_field_count(m_) != 0) return Fail(ConnError(m_));
      if (os::Error err = DrainResults()) return err;
      return Fail(os::Error::New("Error: the statement yields no rows"));
    }
    rows = std::make_unique<TextRows>(std::move(res), *this);
    return {};
  }

  os::Error Exec(const std::string& sql, std::span<const Value> args, ExecResult& result) override {
    if (!args.empty()) return Prepared(sql, args, nullptr, &result);
    if (os::Error err = Run(sql)) return err;
    ResultPtr res(mysql_store_result(m_));  // a statement that yields rows: they are dropped
    if (!res && mysql_field_count(m_) != 0) return Fail(ConnError(m_));
    res.reset();
    if (os::Error err = DrainResults()) return err;
    result.rows_affected = AffectedRows(mysql_affected_rows(m_));
    result.last_insert_id = static_cast<int64_t>(mysql_insert_id(m_));
    return {};
  }

  os::Error Begin() override { return Run("START TRANSACTION"); }
  os::Error Commit() override { return Run("COMMIT"); }
  os::Error Rollback() override { return Run("ROLLBACK"); }
  os::Error Ping() override { return mysql_ping(m_) == 0 ? os::Error() : Fail(ConnError(m_)); }
  bool Broken() const override { return broken_; }

 private:
  friend class TextRows;

  os::Error Fail(os::Error err) {
    if (err.Is(os::ErrorKind::kConnection)) broken_ = true;
    return err;
  }
  os::Error Run(const std::string& sql) {
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) return Fail(ConnError(m_));
    return {};
  }
  // A CALL answers with more result sets than the one handed out; they are read and dropped
  // so that the connection is ready for the next statement.
  os::Error DrainResults() {
    while (mysql_more_results(m_)) {
      if (mysql_next_result(m_) > 0) return Fail(ConnError(m_));
      ResultPtr extra(mysql_store_result(m_));
    }
    return {};
  }

  os::Error Prepared(const std::string& sql, std::span<const Value> args, std::unique_ptr<DriverRows>* rows,
                     ExecResult* result) {
    StmtPtr stmt(mysql_stmt_init(m_));
    if (!stmt) return Fail(ConnError(m_));
    if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0) return Fail(StmtError(stmt.get()));
    const unsigned long want = mysql_stmt_param_count(stmt.get());
    if (want != args.size()) {
      return os::Error::New("Error: the statement takes " + std::to_string(want) + " arguments, " +
                            std::to_string(args.size()) + " given");
    }
    BoundArgs bound(args);
    if (mysql_stmt_bind_param(stmt.get(), bound.data()) != 0) return Fail(StmtError(stmt.get()));
    if (mysql_stmt_execute(stmt.get()) != 0) return Fail(StmtError(stmt.get()));
    ResultPtr meta(mysql_stmt_result_metadata(stmt.get()));
    if (result) {
      if (meta) mysql_stmt_store_result(stmt.get());  // rows of the statement are dropped
      result->rows_affected = AffectedRows(mysql_stmt_affected_rows(stmt.get()));
      result->last_insert_id = static_cast<int64_t>(mysql_stmt_insert_id(stmt.get()));
      return {};
    }
    if (!meta) return os::Error::New("Error: the statement yields no rows");
    auto r = std::make_unique<StmtRows>(std::move(stmt), std::move(meta));
    if (os::Error err = r->Start()) return Fail(err);
    *rows = std::move(r);
    return {};
  }

  MYSQL* m_;
  bool broken_ = false;
};

TextRows::~TextRows() {
  res_.reset();  // reads and drops the rows the server still sends
  conn_.DrainResults();
}

bool TextRows::Next(std::vector<Value>& row, os::Error& err) {
  MYSQL_ROW r = mysql_fetch_row(res_.get());
  if (!r) {
    if (mysql_errno(conn_.m_) != 0) err = conn_.Fail(ConnError(conn_.m_));
    return false;
  }
  const unsigned long* lengths = mysql_fetch_lengths(res_.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(res_.get());
  row.clear();
  for (size_t i = 0; i < columns_.size(); ++i) {
    // The row is in the client's buffer; a cell past the byte bound is not copied out of it.
    if (r[i] && !TakeBytes(lengths[i], err)) {
      row.clear();
      return false;
    }
    row.push_back(MysqlValue(fields[i], r[i], lengths[i]));
  }
  return true;
}

class MysqlConnector : public Connector {
 public:
  explicit MysqlConnector(MysqlDsn dsn) : dsn_(std::move(dsn)) {}

  // Values are bound, never written into statement text, so every session keeps the server's
  // reading modes: a template written for the server reads as its author meant.
  os::Error Connect(std::unique_ptr<DriverConn>& conn) override { return Open(conn, true); }

  SessionReading Reading(std::unique_ptr<DriverConn>& made) override {
    made.reset();
    {
      std::lock_guard lock(mu_);
      if (reading_) return *reading_;
    }
    if (Open(made, true)) made.reset();
    return Fix(SessionReading{});
  }

 private:
  // The reading of every session: the first to ask fixes it; the fixed reading.
  SessionReading Fix(const SessionReading& first) {
    std::lock_guard lock(mu_);
    if (!reading_) reading_ = first;
    return *reading_;
  }

  // A connection whose session is set up; adopt: when no reading is fixed yet, fix the
  // server's (else the plain one).
  os::Error Open(std::unique_ptr<DriverConn>& conn, bool adopt) {
    static std::once_flag library;
    std::call_once(library, [] { mysql_library_init(0, nullptr, nullptr); });
    MYSQL* m = mysql_init(nullptr);
    if (!m) return os::Error::New(os::ErrorKind::kConnection, "Error: out of memory for a connection");
    const unsigned connect_s = Seconds(dsn_.connect_timeout), read_s = Seconds(dsn_.read_timeout),
                   write_s = Seconds(dsn_.write_timeout);
    const my_bool no = 0;
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(m, MYSQL_OPT_RECONNECT, &no);
#ifdef PLGHOST_STATIC_EXECUTABLE
    // A static executable never loads shared code: the client plug-ins the server may ask for
    // (ed25519, caching_sha2_password, ...) are looked for in a path that can hold no file, so
    // such an account gets "Plugin ... could not be loaded" instead of a second C library.
    mysql_optionsv(m, MYSQL_PLUGIN_DIR, "/dev/null");
#endif
    if (connect_s) mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
    if (read_s) mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &read_s);
    if (write_s) mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &write_s);
    const bool unix_socket = !dsn_.socket.empty();
    if (!mysql_real_connect(m, unix_socket ? "localhost" : dsn_.host.c_str(), dsn_.user.c_str(),
                            dsn_.password.c_str(), dsn_.dbname.empty() ? nullptr : dsn_.dbname.c_str(),
                            unix_socket ? 0 : dsn_.port, unix_socket ? dsn_.socket.c_str() : nullptr,
                            CLIENT_FOUND_ROWS)) {
      const os::Error err = AsConnectionError(ConnError(m));  // no connection was made, whatever the reason
      mysql_close(m);
      return err;
    }
    std::string server_mode;
    os::Error err = StartSession(m, source_name_, server_mode);
    SessionReading reading;
    if (!err) reading = Fix(adopt ? ServerReading(server_mode) : SessionReading{});
    if (!err) err = SetSessionSqlMode(m, server_mode, reading);
    if (!err) err = CheckSessionReading(m, reading);
    if (err) {
      mysql_close(m);
      return AsConnectionError(err);  // a session that cannot be set up is not used
    }
    conn = std::make_unique<MysqlConn>(m);
    return {};
  }

  // Whole seconds, at least one for a non-zero time-out.
  static unsigned Seconds(std::chrono::milliseconds d) {
    return d.count() <= 0 ? 0 : static_cast<unsigned>((d.count() + 999) / 1000);
  }
  const MysqlDsn dsn_;
  std::mutex mu_;  // guards reading_
  std::optional<SessionReading> reading_;
};

class MysqlDriver : public Driver {
 public:
  os::Error OpenConnector(const std::string& dsn, std::unique_ptr<Connector>& connector) const override {
    MysqlDsn parsed;
    if (os::Error err = ParseMysqlDsn(dsn, parsed)) return err;
    connector = std::make_unique<MysqlConnector>(std::move(parsed));
    return {};
  }
};

}  // namespace

std::shared_ptr<const Driver> NewMysqlDriver() { return std::make_shared<MysqlDriver>(); }

}  // namespace platform::sqldb::internal
