// dbutils::ToSQLVal: the one function through which a value enters SQL text that this system
// writes. It renders a plain value as a literal of the MySQL dialect:
//
//   none                          NULL
//   bool                          1 / 0
//   int8, int64                   decimal digits, unquoted
//   int16, int32                  decimal digits in single quotes ('7')
//   float, double                 fixed notation with six decimals (1.5 -> 1.500000)
//   Time                          'YYYY-MM-DD hh:mm:ss' in the value's own zone
//   text                          '...' with every single quote and every backslash doubled
//   anything else                 the "%v" text form in single quotes, escaped as a text
//
// The uneven quoting of the integer widths is what stored SQL and peers expect. A C++ int is
// 32 bits wide and so quoted; values read from JSON are 64-bit and go in unquoted. The escaping
// follows MySQL's default mode (backslash is an escape character); on a database where it is
// not (sqlite3, or MySQL with NO_BACKSLASH_ESCAPES) a backslash is stored doubled.
#pragma once

#include <string>
#include <string_view>

#include "foundation/variant.h"

namespace dbutils {

std::string ToSQLVal(const utils::Variant& v);

// A text as it stands between the quotes of a text literal: single quotes and backslashes
// doubled, invalid UTF-8 replaced by U+FFFD.
std::string EscapeSQLText(std::string_view s);

}  // namespace dbutils
