// dbutils::ToSQLVal: the one function through which a value enters SQL text that this system
// writes. It renders a plain value as a literal:
//
//   none                          NULL
//   bool                          1 / 0
//   int8, int64                   decimal digits, unquoted
//   int16, int32                  decimal digits in single quotes ('7')
//   float, double                 the shortest decimal text that reads back as the same value
//                                 (31.123456789 stays 31.123456789, -1e-300 stays -1e-300);
//                                 for SQLite with ".0" when it would read as an integer (1.0)
//   Time                          'YYYY-MM-DD hh:mm:ss' in the value's own zone
//   bytes                         X'<hex>' (its bytes exactly, text or not)
//   DecimalText                   its digits as they are (MySQL); in single quotes (SQLite)
//   text                          '...' escaped for the dialect (see EscapeSQLText); for SQLite a
//                                 text holding U+0000 is CAST(X'<bytes>' AS TEXT), since SQLite
//                                 reads SQL text only up to a NUL
//   anything else                 the "%v" text form in single quotes, escaped as a text
//
// The uneven quoting of the integer widths is what stored SQL and peers expect. A C++ int is
// 32 bits wide and so quoted; values read from JSON are 64-bit and go in unquoted.
//
// A float that is NaN or infinite has no literal: SqlLiteral refuses it, and ToSQLVal, which
// callers use after they checked their values (CheckWritable), throws std::domain_error rather
// than write a word the database would read as a column name.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace dbutils {

// How a database reads text literals. MySQL (the default, and MariaDB) takes the backslash as
// an escape character inside quotes and knows "#" comments; SQLite does neither.
enum class SqlDialect { MySQL, SQLite };
// The dialect of a driver name ("sqlite3" is SQLite; every other driver speaks MySQL's).
SqlDialect DialectOfDriver(std::string_view driver);

utils::Result<std::string> SqlLiteral(const utils::Variant& v, SqlDialect dialect = SqlDialect::MySQL);
std::string ToSQLVal(const utils::Variant& v, SqlDialect dialect = SqlDialect::MySQL);
// The error for a value that has no literal (a NaN or infinite float); none for any other.
utils::Error CheckWritable(const utils::Variant& v);

// A text as it stands between the quotes of a literal quoted with `quote` (' or "): that quote
// doubled, and in MySQL's dialect every backslash doubled too; invalid UTF-8 replaced by U+FFFD.
std::string EscapeSQLText(std::string_view s, SqlDialect dialect = SqlDialect::MySQL, char quote = '\'');

// The shortest decimal text of a float value (32 or 64 bits) that reads back as the same value
// ("1.5", "1e-300"); for finite values only.
std::string ShortestFloatText(const utils::Variant& v);

}  // namespace dbutils
