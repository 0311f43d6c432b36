// Between the platform's driver values and the system's plain values: a query row read into
// SqlValues (GetRowValues), and the arguments of a statement handed to the driver.
//
// Driver values become: int64 / uint64 / double / bool / text / bytes as they are, a date-time
// a utils::Time in the local zone (SQL date-times carry no zone; they are read as local wall
// clock, which is how ToSQLVal writes local times), NULL none.
// Arguments become: booleans, integers of every width, floats, texts, bytes as they are, a Time
// its wall-clock reading in its own zone, none NULL, anything else its "%v" text.
#pragma once

#include <span>
#include <vector>

#include "db/sql_value.h"
#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "platform/sqldb/db.h"

namespace dbutils {

utils::Variant FromDriverValue(const platform::sqldb::Value& v);
platform::sqldb::Value ToDriverValue(const utils::Variant& v);
std::vector<platform::sqldb::Value> ToDriverArgs(std::span<const utils::Variant> args);
utils::Time FromDriverDateTime(const platform::sqldb::DateTime& t);

// The current row of the cursor, one SqlValue per column.
utils::Result<SqlRow> GetRowValues(const platform::sqldb::Rows& rows);
// The same, its texts and byte strings moved out of the cursor's row (which is left empty).
utils::Result<SqlRow> TakeRowValues(platform::sqldb::Rows& rows);

}  // namespace dbutils
