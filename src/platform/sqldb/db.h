// platform::sqldb::DB: a pooled database, opened by driver name and connection string. Opening
// checks the driver and reads the connection string but connects to nothing; connections are
// made on first need and kept idle (two at most) for reuse. A DB may be used from several
// threads at once; Close closes the idle connections and makes every later call fail.
//
// Tx is a transaction on one connection of the pool, used by one thread. Its destructor rolls
// back what is neither committed nor rolled back.
//
// Rows is the cursor of a query: it holds its connection until it is closed or destroyed, so
// close it before the next statement of the same transaction and before committing.
//
// Failures come back as os::Errors, of the kinds value.h tells; the texts of this file are:
//   sql: unknown driver "<name>"      sql: database is closed
//   sql: transaction has already been committed or rolled back
//   sql: Scan error on column index <i>: <why>
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/sqldb/driver.h"
#include "platform/sqldb/value.h"

namespace platform::sqldb {

namespace internal {
class Pool;
class Lease;
}  // namespace internal

class Rows {
 public:
  Rows() = default;
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  const std::vector<Column>& Columns() const;
  std::vector<std::string> ColumnNames() const;
  // Moves to the next row: false at the end of the rows or when reading failed (see Err).
  // The rows are closed by then.
  bool Next();
  // The current row: one value per column, byte strings and texts copied.
  const std::vector<Value>& Row() const { return row_; }
  // The column of the current row converted: to text from text, bytes, numbers, booleans and
  // date-times (2006-01-02 15:04:05[.fraction]); to a 64-bit integer from integers, and from
  // texts and bytes holding a decimal integer; to a date-time from date-times, and from texts
  // and bytes holding YYYY-MM-DD[ hh:mm:ss[.fraction]]. NULL converts to nothing.
  os::Error ScanString(size_t column, std::string& out) const;
  os::Error ScanInt64(size_t column, int64_t& out) const;
  os::Error ScanDateTime(size_t column, DateTime& out) const;
  // The current row's values, for the caller to take (moved out, the row is left empty).
  std::vector<Value>& TakeRow() { return row_; }
  // Bounds the bytes of the cells read from now on (DriverRows::LimitBytes); a row past the
  // bound ends Next with Err set and PastByteLimit true.
  void LimitBytes(uint64_t max);
  bool PastByteLimit() const { return past_byte_limit_; }
  // The failure that ended Next, if any.
  const os::Error& Err() const { return err_; }
  void Close();

 private:
  friend class DB;
  friend class Tx;
  Rows(std::shared_ptr<internal::Lease> lease, std::unique_ptr<DriverRows> rows);

  std::shared_ptr<internal::Lease> lease_;
  std::unique_ptr<DriverRows> rows_;
  std::vector<Value> row_;
  os::Error err_;
  bool past_byte_limit_ = false;
};

class Tx {
 public:
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx();

  os::Error Query(const std::string& sql, std::span<const Value> args, Rows& rows);
  os::Error Exec(const std::string& sql, std::span<const Value> args, ExecResult& result);
  os::Error Commit();
  os::Error Rollback();

 private:
  friend class DB;
  explicit Tx(std::shared_ptr<internal::Lease> lease);
  os::Error Finish(bool commit);

  std::mutex mu_;
  std::shared_ptr<internal::Lease> lease_;  // null once finished; guarded by mu_
};

class DB {
 public:
  // Looks the driver up and reads the connection string.
  // source names the data source in the refusal of a session (empty: none).
  static os::Error Open(const std::string& driver, const std::string& dsn, std::shared_ptr<DB>& db,
                        const std::string& source = "");

  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  ~DB();

  const std::string& DriverName() const { return driver_; }
  // How this handle's sessions read a statement's text, the same for all of them for the
  // handle's life (Connector::Reading): the server's reading modes.
  SessionReading Reading() const;
  os::Error Ping();
  os::Error Query(const std::string& sql, std::span<const Value> args, Rows& rows);
  os::Error Exec(const std::string& sql, std::span<const Value> args, ExecResult& result);
  os::Error Begin(std::unique_ptr<Tx>& tx);
  // Closes the idle connections; connections in use close when they come back.
  os::Error Close();

 private:
  DB(std::string driver, std::shared_ptr<internal::Pool> pool);
  os::Error Acquire(std::shared_ptr<internal::Lease>& lease);

  const std::string driver_;
  const std::shared_ptr<internal::Pool> pool_;
};
using DBRef = std::shared_ptr<DB>;

}  // namespace platform::sqldb
