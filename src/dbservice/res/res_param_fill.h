// Filling the parameters of resource statements: from the request's arguments, from a getter,
// and from the built-in names of the current engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbservice/res/res_param_value.h"
#include "dbservice/res/res_sql.h"
#include "foundation/core/error.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

// The statement of an exec block: its text, its "sql" member when it is an object, else its
// JSON text.
std::string BlockStatement(const wrapper::SuperValue& block);

// The block's statement with markers filled from the arguments: a named member fills the
// markers of its name with its value (an object's "val" member); an element of an argument array
// names the marker by "id" (skipped when empty) and gives "val". Absent or empty arguments leave
// the statement as it is. Markers are read as the session given reads them.
ResSql FillBlockSQL(const wrapper::SuperValue& block, const wrapper::SuperValue& args,
                    const dbutils::SqlReading& reading);
// Every member of the arguments fills the markers of its name with its value's text.
void FillArgs(ResSql& sql, const wrapper::SuperValue& args);

// The statement of an exec block ready to run: filled from the arguments and, with fill_rest,
// the remaining markers from the getter and the built-ins (checkProcessVar). A marker that
// nothing fills refuses the statement with "[%s] 必须指定一个值" (a statement run without one
// of its values can change far more rows than meant); so does a value that cannot stand where
// its marker stands. An empty value given on purpose is a value.
utils::Result<dbutils::BoundSql> ExecStatement(const wrapper::SuperValue& block, const wrapper::SuperValue& args,
                                               const dbutils::SqlReading& reading, bool fill_rest,
                                               const ParamValueGetter& get);

// The block's statement with its values bound (read as MariaDB reads it by default); an empty
// statement for an absent resource or block.
dbutils::BoundSql GetDBResSQLEx(const wrapper::SuperValue& res, std::string_view block_name,
                                const wrapper::SuperValue& args);
dbutils::BoundSql GetDBResSQL(const std::string& resid, std::string_view block_name,
                              const wrapper::SuperValue& args);

// The built-in values of the current engine, by name in any case: "now", "date", "newid",
// "rand_8_key", "randnum_4"; nothing for any other name.
std::optional<std::string> BuiltinParam(std::string_view name);

// Fills the markers that remain: the getter's value, else the built-in of that name; a marker
// that neither knows is removed. Returns the names of the removed markers, in order.
std::vector<std::string> checkProcessVar(ResSql& sql, const ParamValueGetter& get);
// The same on a text that becomes one value (a default of a written record): values go in as
// plain text, since the whole text is bound as one value later.
std::string checkProcessVarText(std::string_view text, const ParamValueGetter& get);

}  // namespace PrjHttpServ
