// dbutils column names: how the system decides that two spellings name the same column, and
// whether a list of names holds a column.
//
// Both databases compare column names without regard to case (MariaDB also folds accents,
// SQLite only ASCII letters). Every comparison of a record's member with a column, a key field,
// an ignore list or a field list goes through SameColumnName, which folds case by Unicode
// simple lower case: a spelling the database reads as a listed column is always taken for it.
//
// A list of names is one text of names separated by ";" or "," (no column name holds either,
// and lists joined from both forms stay readable); each piece is trimmed of blanks, empty
// pieces name nothing. A list holds a name when one of its pieces is the same column name.
#pragma once

#include <string_view>

namespace dbutils {

bool SameColumnName(std::string_view a, std::string_view b);
bool NameListHolds(std::string_view list, std::string_view name);

}  // namespace dbutils
