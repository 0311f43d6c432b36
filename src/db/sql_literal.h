// dbutils::DisplayLiteral: how a value is shown where a statement is displayed (traces, replies,
// log lines; BoundSql::Display). Statements never carry values in their text: this rendering is
// for people only.
//
//   none                          NULL
//   bool                          1 / 0
//   integers                      decimal digits (int16 and int32 in single quotes: '7')
//   float, double                 the shortest decimal text that reads back as the same value
//                                 (31.123456789 stays 31.123456789, -1e-300 stays -1e-300);
//                                 for SQLite with ".0" when it would read as an integer (1.0)
//   Time                          'YYYY-MM-DD hh:mm:ss' in the value's own zone
//   bytes                         X'<hex>'
//   DecimalText                   its digits as they are (MySQL); in single quotes (SQLite)
//   text                          '...' with its quote doubled (and its backslashes in MySQL's
//                                 dialect), invalid UTF-8 shown as U+FFFD
//   anything else                 the "%v" text form as a text
//
// CheckWritable tells the error of a value no column can hold (a NaN or infinite float).
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace dbutils {

// How a database reads SQL text. MySQL (the default, and MariaDB) takes the backslash as an
// escape character inside quotes and knows "#" comments; SQLite does neither.
enum class SqlDialect { MySQL, SQLite };
// The dialect of a driver name ("sqlite3" is SQLite; every other driver speaks MySQL's).
SqlDialect DialectOfDriver(std::string_view driver);

std::string DisplayLiteral(const utils::Variant& v, SqlDialect dialect = SqlDialect::MySQL);
// The error for a value that has no literal (a NaN or infinite float); none for any other.
utils::Error CheckWritable(const utils::Variant& v);

// The shortest decimal text of a float value (32 or 64 bits) that reads back as the same value
// ("1.5", "1e-300"); for finite values only.
std::string ShortestFloatText(const utils::Variant& v);

}  // namespace dbutils
