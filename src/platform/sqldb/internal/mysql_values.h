// Values of MariaDB result columns: the text or binary form the client library delivers,
// turned into a driver Value by the column's type, and the type's name for Column::type.
#pragma once

#include <mysql.h>

#include <string>

#include "platform/sqldb/value.h"

namespace platform::sqldb::internal {

// data is null for SQL NULL. Integer columns give int64 (uint64 for BIGINT UNSIGNED), FLOAT
// and DOUBLE a double, DATE / DATETIME / TIMESTAMP a DateTime (the zero date 0000-00-00 the
// zero time), BIT and binary strings bytes, every other column its text.
Value MysqlValue(const MYSQL_FIELD& field, const char* data, unsigned long length);
// "INT", "VARCHAR", "DECIMAL(65,30)" (a decimal with its precision and scale), ...; numeric
// types of unsigned columns end in " UNSIGNED" ("BIGINT UNSIGNED", "DECIMAL(5,2) UNSIGNED").
std::string MysqlTypeName(const MYSQL_FIELD& field);
// A bound argument's MYSQL_TIME.
MYSQL_TIME ToMysqlTime(const DateTime& t);

}  // namespace platform::sqldb::internal
