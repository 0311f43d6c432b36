// The "sqlite3" driver over libsqlite3. The connection string is a file name, ":memory:" or a
// "file:" URI. ":memory:" names one private in-memory database per DB: its connections share
// it (shared cache under a name of its own), and an anchor connection keeps it alive for as
// long as the DB exists. Every connection waits up to five seconds for a lock held by another
// one. Columns come back as int64, double, text, bytes (BLOB) or NULL, as stored.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sqldb/internal/builtin_drivers.h"
#include "platform/sqldb/internal/value_text.h"

namespace platform::sqldb::internal {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// The kind of a failure by its extended result code: a key that is there already, a lock
// still held when the busy time-out ran out, else none of its own.
os::ErrorKind KindOf(int code) {
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
    return os::ErrorKind::kAlreadyExists;
  }
  if (code == SQLITE_BUSY) return os::ErrorKind::kTimeout;
  return os::ErrorKind::kOther;
}

os::Error SqliteError(sqlite3* db, int rc) {
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  return os::Error::New(KindOf(code), std::string("sqlite3: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// Shared-cache connections report a table lock as SQLITE_LOCKED, which the busy timeout does
// not cover; a statement's first step is retried for as long (later steps are not: a reset
// there would hand out rows twice).
int FirstStep(sqlite3_stmt* stmt) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (true) {
    const int rc = sqlite3_step(stmt);
    if ((rc & 0xff) != SQLITE_LOCKED || std::chrono::steady_clock::now() > deadline) return rc;
    sqlite3_reset(stmt);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

os::Error Bind(sqlite3* db, sqlite3_stmt* stmt, std::span<const Value> args) {
  const int want = sqlite3_bind_parameter_count(stmt);
  if (want != static_cast<int>(args.size())) {
    return os::Error::New("sqlite3: statement takes " + std::to_string(want) + " arguments, " +
                          std::to_string(args.size()) + " given");
  }
  for (int i = 0; i < want; ++i) {
    const Value& v = args[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) rc = sqlite3_bind_null(stmt, i + 1);
    else if (const auto* n = std::get_if<int64_t>(&v)) rc = sqlite3_bind_int64(stmt, i + 1, *n);
    else if (const auto* u = std::get_if<uint64_t>(&v)) rc = sqlite3_bind_int64(stmt, i + 1, static_cast<sqlite3_int64>(*u));
    else if (const auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(stmt, i + 1, *d);
    else if (const auto* b = std::get_if<bool>(&v)) rc = sqlite3_bind_int(stmt, i + 1, *b ? 1 : 0);
    else if (const auto* s = std::get_if<std::string>(&v)) {
      rc = sqlite3_bind_text64(stmt, i + 1, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* by = std::get_if<Bytes>(&v)) {
      // An empty byte string is an empty BLOB, not NULL (a null pointer binds NULL).
      rc = by->empty() ? sqlite3_bind_zeroblob(stmt, i + 1, 0)
                       : sqlite3_bind_blob64(stmt, i + 1, by->data(), by->size(), SQLITE_TRANSIENT);
    } else if (const auto* t = std::get_if<DateTime>(&v)) {
      const std::string text = DateTimeText(*t);
      rc = sqlite3_bind_text64(stmt, i + 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return SqliteError(db, rc);
  }
  return {};
}

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Prepares the first statement of sql; text after it is refused so that one call runs one
  // statement.
  os::Error Prepare(sqlite3* db, const std::string& sql, std::span<const Value> args) {
    // SQLite would read only the text before a NUL and run what is left of the statement.
    if (sql.find('\0') != std::string::npos) return os::Error::New("sqlite3: the statement text holds a NUL character");
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) return SqliteError(db, rc);
    if (!stmt_) return os::Error::New("sqlite3: empty statement");
    for (; tail && *tail; ++tail) {
      if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
        return os::Error::New("sqlite3: only one statement at a time");
      }
    }
    return Bind(db, stmt_, args);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteRows : public DriverRows {
 public:
  SqliteRows(sqlite3* db, std::unique_ptr<Statement> stmt) : db_(db), stmt_(std::move(stmt)) {
    sqlite3_stmt* s = stmt_->get();
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const char* decl = sqlite3_column_decltype(s, i);
      columns_.push_back(Column{sqlite3_column_name(s, i), decl ? decl : ""});
    }
  }

  const std::vector<Column>& Columns() const override { return columns_; }

  // The first step, made at query time so that an error of the statement comes back from Query.
  os::Error Start() {
    rc_ = FirstStep(stmt_->get());
    if (rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) return SqliteError(db_, rc_);
    return {};
  }

  bool Next(std::vector<Value>& row, os::Error& err) override {
    if (!started_) {
      started_ = true;
    } else if (rc_ == SQLITE_ROW) {
      rc_ = sqlite3_step(stmt_->get());
    }
    if (rc_ == SQLITE_DONE) return false;
    if (rc_ != SQLITE_ROW) {
      err = SqliteError(db_, rc_);
      rc_ = SQLITE_DONE;
      return false;
    }
    sqlite3_stmt* s = stmt_->get();
    row.assign(columns_.size(), Value{});
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
      Value& v = row[static_cast<size_t>(i)];
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER: v = static_cast<int64_t>(sqlite3_column_int64(s, i)); break;
        case SQLITE_FLOAT: v = sqlite3_column_double(s, i); break;
        // The cell's length is known before it is copied: one past the byte bound is not.
        case SQLITE_TEXT: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          const auto n = static_cast<size_t>(sqlite3_column_bytes(s, i));
          if (!TakeBytes(n, err)) return Refused(row);
          v = std::string(p ? p : "", n);
          break;
        }
        case SQLITE_BLOB: {
          const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
          const auto n = static_cast<size_t>(sqlite3_column_bytes(s, i));
          if (!TakeBytes(n, err)) return Refused(row);
          v = p ? Bytes(p, p + n) : Bytes{};
          break;
        }
        default: break;  // NULL
      }
    }
    return true;
  }

 private:
  // A row past the byte bound ends the rows.
  bool Refused(std::vector<Value>& row) {
    row.clear();
    rc_ = SQLITE_DONE;
    return false;
  }

  sqlite3* db_;
  std::unique_ptr<Statement> stmt_;
  std::vector<Column> columns_;
  int rc_ = SQLITE_DONE;
  bool started_ = false;
};

class SqliteConn : public DriverConn {
 public:
  explicit SqliteConn(sqlite3* db) : db_(db) {}
  ~SqliteConn() override { sqlite3_close_v2(db_); }

  os::Error Query(const std::string& sql, std::span<const Value> args, std::unique_ptr<DriverRows>& rows) override {
    auto stmt = std::make_unique<Statement>();
    if (os::Error err = stmt->Prepare(db_, sql, args)) return err;
    auto r = std::make_unique<SqliteRows>(db_, std::move(stmt));
    if (os::Error err = r->Start()) return err;
    rows = std::move(r);
    return {};
  }

  os::Error Exec(const std::string& sql, std::span<const Value> args, ExecResult& result) override {
    Statement stmt;
    if (os::Error err = stmt.Prepare(db_, sql, args)) return err;
    int rc = FirstStep(stmt.get());
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) return SqliteError(db_, rc);
    result.rows_affected = sqlite3_changes64(db_);
    result.last_insert_id = sqlite3_last_insert_rowid(db_);
    return {};
  }

  os::Error Begin() override { return Plain("BEGIN IMMEDIATE"); }
  os::Error Commit() override { return Plain("COMMIT"); }
  os::Error Rollback() override { return Plain("ROLLBACK"); }
  os::Error Ping() override { return {}; }
  bool Broken() const override { return false; }

 private:
  os::Error Plain(const std::string& sql) {
    ExecResult ignored;
    return Exec(sql, {}, ignored);
  }
  sqlite3* db_;
};

class SqliteConnector : public Connector {
 public:
  explicit SqliteConnector(std::string path) : path_(std::move(path)) {}

  // For ":memory:" the anchor connection is made at once, so the database exists from Open on.
  os::Error OpenAnchor() {
    std::unique_ptr<DriverConn> anchor;
    if (os::Error err = Connect(anchor)) return err;
    anchor_ = std::move(anchor);
    return {};
  }

  os::Error Connect(std::unique_ptr<DriverConn>& conn) override {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      const os::Error err = os::Error::New(os::ErrorKind::kConnection, SqliteError(db, rc).Text());
      sqlite3_close_v2(db);
      return err;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    conn = std::make_unique<SqliteConn>(db);
    return {};
  }

 private:
  const std::string path_;
  std::unique_ptr<DriverConn> anchor_;
};

class SqliteDriver : public Driver {
 public:
  os::Error OpenConnector(const std::string& dsn, std::unique_ptr<Connector>& connector) const override {
    if (dsn.empty()) return os::Error::New("sqlite3: empty database name");
    if (dsn != ":memory:") {
      connector = std::make_unique<SqliteConnector>(dsn);
      return {};
    }
    static std::atomic<uint64_t> next{0};
    auto c = std::make_unique<SqliteConnector>("file:plghost-memory-" + std::to_string(++next) +
                                               "?mode=memory&cache=shared");
    if (os::Error err = c->OpenAnchor()) return err;
    connector = std::move(c);
    return {};
  }
};

}  // namespace

std::shared_ptr<const Driver> NewSqliteDriver() {
  // SQLite counts its memory in use under one process-wide mutex, which every allocation of
  // every connection takes (this library is built without lookaside memory, so a statement
  // allocates often): with a few dozen sessions at work they queue on it. Nothing reads the
  // count. The setting holds only before SQLite is initialized; later it is refused, harmlessly.
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  return std::make_shared<SqliteDriver>();
}

}  // namespace platform::sqldb::internal
