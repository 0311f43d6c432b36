// PrjDBUtils data sources: the process-wide registry of named connection settings that the
// database plug-ins load from configuration and every database operation names by id.
//
// An entry ("id", "connstring", "drivername" (default "mysql"), "dbtype" (default the driver
// name), "field-prefix", "field-suffix") always has a connection string; setting one with an
// empty connection string removes it. A known entry changes only when its connection string,
// driver or dialect differ (then all five settings are replaced); a change of prefix or suffix
// alone is not applied.
//
// One read/write lock guards the registry; lookups copy the settings and open the database
// after releasing it, so a slow open or a wait for a handle token never blocks the registry.
// Nothing is pooled here: every handle and every batch opens a pooled database of its own and
// closes it at its end.
//
// Connection strings hold passwords: nothing here logs them, and the failed-entry warning
// leaves the "connstring" member out of the JSON it shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/db_conn.h"
#include "db/sql_literal.h"
#include "foundation/core/error.h"
#include "platform/sqldb/db.h"
#include "wrapper/super_value.h"

namespace PrjDBUtils {

struct configrec {
  std::string id;
  std::string connectString;
  std::string driverName = "mysql";
  std::string dbtype;
  std::string field_prefix;
  std::string field_suffix;
};

// Registers every entry of an array of entry objects, or of an object whose member values are
// entry objects; returns the number of entries with an id.
int LoadDataSourceConfig(const wrapper::SuperValue& conf);
bool ConfigDatasourceAll(configrec entry);
bool RemoveDatasource(const std::string& id);

// The entry's pooled database, opened with its driver and connection string unchanged; the
// caller closes it. No handle token is taken.
utils::Result<platform::sqldb::DBRef> GetDB(const std::string& id);
// A handle on the entry; with a database name, on that database of the same server ("$dbname$"
// in the connection string, else the name between its first "/" and "?", is replaced). The
// name is inserted unchanged: callers that take it from a request check it first.
utils::Result<dbutils::DBConnRef> GetDBConnVarDBName(const std::string& id, std::string_view dbName);
// The text between the first "/" and the first "?" after it; empty when either is missing.
std::string GetDBNameFromConnString(std::string_view connString);
// The connection string with the database name replaced as GetDBConnVarDBName does.
std::string ReplaceDBName(std::string_view connString, std::string_view dbName);
// (prefix, suffix); empty texts for an unregistered id.
std::pair<std::string, std::string> GetDBConfigFieldPrefixAndSuffix(const std::string& id);
// How the entry's driver reads SQL text (MySQL's dialect for an unregistered id).
dbutils::SqlDialect GetDBConfigDialect(const std::string& id);
// The same, and nothing for an unregistered id.
std::optional<dbutils::SqlDialect> FindDBConfigDialect(const std::string& id);

}  // namespace PrjDBUtils
