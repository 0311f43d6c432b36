// Which request texts may name parts of resource SQL. Values never do (they enter as literals);
// these are the few names a request may give, each admitted only in a plain, unquoted form that
// cannot change what a statement does beyond choosing among columns or tables.
#pragma once

#include <string_view>

#include "db/plain_name.h"

namespace PrjHttpServ {

// An optional "-", digits, and optionally "." and digits: inserted into SQL unquoted.
bool IsPlainNumberText(std::string_view text);

// Letters, digits and "_", at least one: a name that may stand inside back quotes.
using dbutils::IsPlainName;

// A non-empty list of items separated by ",", each a column name (letters, digits and "_",
// optionally qualified by one "." and a second such name) optionally followed by ASC or DESC in
// any case; blanks may stand around the parts of an item.
bool IsAdmittedOrderBy(std::string_view text);

// A table name is written into statements unquoted: letters, digits and "_", optionally
// qualified by one "." and a second such name ("t--" would end the statement in a comment).
bool IsAdmittedTableName(std::string_view text);
// A database name goes into the connection string only: letters, digits, "_" and "-".
bool IsAdmittedDBName(std::string_view text);

}  // namespace PrjHttpServ
