// dbutils::CheckColumnValue: whether a value reaches a column of a numeric type exactly, before
// any SQL is written with it. The databases convert what does not fit instead of refusing it:
// MariaDB compares the key 'x' with an INT column as 0 and '1abc' as 1, SQLite keeps
// 99999999999999999999999999 in an INTEGER column as the real 1e26. So a value is refused
// unless the column takes it as it is:
//
//   integer columns ("INT" in the type: TINYINT .. BIGINT, SQLite's INTEGER affinity)
//       integers and booleans, floats with an integral value, and texts of decimal digits with
//       an optional sign, all within the column's range (by width and UNSIGNED for MariaDB,
//       64 bits signed for SQLite)
//   DECIMAL, NUMERIC, FLOAT, DOUBLE, REAL
//       numbers, booleans and texts in decimal number syntax; on MariaDB within a DECIMAL's
//       digits, on SQLite (NUMERIC affinity) only numbers it keeps: an integer of 64 bits, or
//       one whose nearest double reads back as the same number ("1e400" would be Inf, "1e-400"
//       0, a 30-digit number rounded)
//   on SQLite, the types are read by its affinity rules ("INT"; "CHAR", "CLOB", "TEXT"; "BLOB"
//   or none; "REAL", "FLOA", "DOUB"; else NUMERIC), and every other NUMERIC type (DATETIME,
//   BOOLEAN, MONEY, NUMBER, ...) takes any value but a text SQLite would read as a number it
//   does not keep, or with blanks around it
//   every other type, NULL for any column, NaN and infinities (CheckWritable refuses those)
//       no check
//
// The refusal names the column, its type and the start of the value.
#pragma once

#include <string_view>

#include "db/sql_literal.h"
#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace dbutils {

// The value as a value of a column of that type: a number (integer, float, DecimalText) for a
// text column (CHAR, VARCHAR, TEXT, CLOB in the type) becomes the text of that number, so that
// the key 1 names the row '1' and never '01', '1.0' or '+1'; any other value stays as it is.
utils::Variant ColumnTypedValue(std::string_view type, utils::Variant v);

utils::Error CheckColumnValue(std::string_view column, std::string_view type, const utils::Variant& v,
                              SqlDialect dialect);

}  // namespace dbutils
