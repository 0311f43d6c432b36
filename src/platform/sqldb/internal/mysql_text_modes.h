// How a MariaDB session reads statement text, from its sql_mode (as @@SESSION.sql_mode lists
// it, combination modes such as ANSI already expanded by the server).
#pragma once

#include <string_view>

#include "platform/sqldb/value.h"

namespace platform::sqldb::internal {

TextModes TextModesOfSqlMode(std::string_view mode);

}  // namespace platform::sqldb::internal
