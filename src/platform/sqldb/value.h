// platform::sqldb values: what a driver hands over for one column of a row and what it takes as
// a bound argument, and the column descriptions of a result. Every call returns an os::Error:
// of kind kConnection for a failure of the connection itself (refused, lost, timed out, the
// database file could not be opened; the pool retires such a connection), kAlreadyExists for a
// key or a table that is there already (MariaDB's errors 1062 and 1050, SQLite's UNIQUE and
// PRIMARY KEY constraints), kTimeout for a lock waited on too long (MariaDB's error 1205,
// SQLite's busy time-out), kAborted for a statement chosen as a deadlock's victim (MariaDB's
// error 1213), kOutOfRange for rows past their byte bound, else kOther.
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

// What a statement that yields no rows did: the rows it changed (MariaDB: found) and the id of
// the last row it inserted.
struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

}  // namespace platform::sqldb
