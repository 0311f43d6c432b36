// The drivers the registry starts with.
#pragma once

#include <memory>

#include "platform/sqldb/driver.h"

namespace platform::sqldb::internal {

std::shared_ptr<const Driver> NewSqliteDriver();  // "sqlite3"
std::shared_ptr<const Driver> NewMysqlDriver();   // "mysql"

}  // namespace platform::sqldb::internal
