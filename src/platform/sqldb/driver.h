// platform::sqldb drivers: what a database driver implements, and the registry of drivers by
// name. The registry starts with the built-in drivers "sqlite3" and "mysql" (MariaDB Connector/C,
// connections fixed to utf8mb4); tests and programs may register more.
//
// A Driver reads a connection string into a Connector, which makes connections on demand. A
// DriverConn is used by one thread at a time (the pool hands it out exclusively); a Connector
// must be safe for concurrent Connect calls. Driver error texts never contain the password of
// the connection string.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/sqldb/value.h"

namespace platform::sqldb {

class DriverRows {
 public:
  virtual ~DriverRows() = default;
  virtual const std::vector<Column>& Columns() const = 0;
  // Reads the next row into row (one value per column): true when there was one; false at the
  // end, and with err set when reading failed.
  virtual bool Next(std::vector<Value>& row, os::Error& err) = 0;

  // Bounds the bytes of the cells read from now on (their texts and byte strings as the
  // database hands them over; 0: no bound). A driver counts each cell before copying it: the
  // row whose cell would take the count past max is not read (Next fails, PastByteLimit).
  void LimitBytes(uint64_t max) { byte_limit_ = max; }
  bool PastByteLimit() const { return past_byte_limit_; }

 protected:
  // Counts a cell of n bytes; false, with err set, when it takes the count past the bound.
  bool TakeBytes(uint64_t n, os::Error& err) {
    if (byte_limit_ == 0) return true;
    if (n <= byte_limit_ - bytes_taken_) {
      bytes_taken_ += n;
      return true;
    }
    past_byte_limit_ = true;
    err = os::Error::New(os::ErrorKind::kOutOfRange,
                         "sql: the rows take more than " + std::to_string(byte_limit_) + " bytes");
    return false;
  }

 private:
  uint64_t byte_limit_ = 0;
  uint64_t bytes_taken_ = 0;
  bool past_byte_limit_ = false;
};

class DriverConn {
 public:
  virtual ~DriverConn() = default;
  // Runs a statement that yields rows. The connection is busy until rows is destroyed.
  virtual os::Error Query(const std::string& sql, std::span<const Value> args, std::unique_ptr<DriverRows>& rows) = 0;
  virtual os::Error Exec(const std::string& sql, std::span<const Value> args, ExecResult& result) = 0;
  virtual os::Error Begin() = 0;
  virtual os::Error Commit() = 0;
  virtual os::Error Rollback() = 0;
  virtual os::Error Ping() = 0;
  // True after a connection-level failure: the pool drops the connection instead of reusing it.
  virtual bool Broken() const = 0;
};

// How a session reads the text of a statement: the MariaDB modes that change the meaning of a
// backslash inside quotes (NO_BACKSLASH_ESCAPES) and of a double-quoted text (ANSI_QUOTES, a
// name instead of a string). SQLite's sessions have neither.
struct SessionReading {
  bool no_backslash_escapes = false;
  bool ansi_quotes = false;
  friend bool operator==(const SessionReading&, const SessionReading&) = default;
};

class Connector {
 public:
  virtual ~Connector() = default;
  virtual os::Error Connect(std::unique_ptr<DriverConn>& conn) = 0;
  // How every session of this connector reads a statement's text; it never changes once told.
  // The first session made (by a call, which hands it over in made, or by Connect) fixes the
  // server's reading, which every later session keeps; a call whose connecting fails before any
  // session fixes the plain one (made then stays null).
  virtual SessionReading Reading(std::unique_ptr<DriverConn>& made) {
    made.reset();
    return {};
  }
  // The data source these sessions belong to, named in the refusal of a session; set once,
  // before any Connect.
  void SetSourceName(std::string name) { source_name_ = std::move(name); }

 protected:
  std::string source_name_;
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Reads the connection string; a malformed one is refused here, before any connection.
  virtual os::Error OpenConnector(const std::string& dsn, std::unique_ptr<Connector>& connector) const = 0;
};

// Registers a driver; false (and nothing changes) when the name is taken.
bool RegisterDriver(const std::string& name, std::shared_ptr<const Driver> driver);
// The driver of that name, or null.
std::shared_ptr<const Driver> FindDriver(const std::string& name);
// The registered names in ascending order.
std::vector<std::string> DriverNames();

}  // namespace platform::sqldb
