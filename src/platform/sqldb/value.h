// platform::sqldb values: what a driver hands over for one column of a row and what it takes as
// a bound argument, the column descriptions of a result, and Status, the outcome of every call.
//
// A Value is NULL (monostate), a 64-bit signed or unsigned integer, a double, a boolean, a text,
// a byte string or a DateTime. Drivers deliver character columns as text, binary columns (BLOB,
// BINARY, BIT) as bytes, DATE / DATETIME / TIMESTAMP columns of MariaDB as DateTime, and exact
// decimals as their text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/os/error.h"

namespace platform::sqldb {

using Bytes = std::vector<uint8_t>;

// A wall-clock reading without zone, as SQL date-time columns hold it.
struct DateTime {
  int64_t year = 1;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int32_t nanosecond = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

using Value = std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, Bytes, DateTime>;

inline bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// One column of a result: its name as the query labels it and the declared type as the server
// or the table definition names it ("VARCHAR", "INT", "BIGINT UNSIGNED", "DATETIME"; empty when
// unknown).
struct Column {
  std::string name;
  std::string type;
};

// The outcome of a call: an empty text is success. `connection` marks failures of the
// connection itself (refused, lost, timed out, the database file could not be opened), as
// opposed to errors the server reported for a statement. `kind` tells a statement's failure of
// a key or a table that is there already (kAlreadyExists: MariaDB's errors 1062 and 1050,
// SQLite's UNIQUE and PRIMARY KEY constraints) from the others (kOther); Kind() is the kind of
// the Error the failure becomes, kConnection for a failure of the connection.
struct Status {
  std::string text;
  bool connection = false;
  os::ErrorKind kind = os::ErrorKind::kOther;

  static Status Error(std::string text, os::ErrorKind kind = os::ErrorKind::kOther) {
    return Status{std::move(text), false, kind};
  }
  static Status ConnectionError(std::string text) { return Status{std::move(text), true}; }
  os::ErrorKind Kind() const { return connection ? os::ErrorKind::kConnection : kind; }
  bool ok() const { return text.empty(); }
  explicit operator bool() const { return !text.empty(); }  // true when this is a failure
};

// How a session reads statement text, as far as it differs between servers: MariaDB's
// NO_BACKSLASH_ESCAPES (a backslash in quotes is a plain character) and ANSI_QUOTES ("..." is a
// name). Drivers without such modes read text in one way: both false.
struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

}  // namespace platform::sqldb
