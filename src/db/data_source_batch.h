// PrjDBUtils batches: SQL statements of one data source run in one transaction on a pooled
// database of their own (no handle token, no statement hooks). Statements are trimmed of
// " \r\n\t" and empty ones skipped; the first failure stops the batch and rolls it back.
// A batch that could not be committed fails too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/db_conn.h"
#include "platform/sqldb/db.h"

namespace PrjDBUtils {

// (sum of rows affected, "", none), or (-1, the failing trimmed statement or "", its error).
dbutils::SqlOutcome ExecuteBatchSQL(const std::string& id, const std::vector<std::string>& statements);
dbutils::SqlOutcome ExecuteBatchSQLByDB(platform::sqldb::DB& db, const std::vector<std::string>& statements);
// The statement that make builds for the way the data source's sessions read SQL text, run with
// its arguments in a transaction of its own. A statement make refuses runs nothing: the outcome
// is (0, "", make's error) with refused set. The failing statement is shown in display form.
using BoundMaker = std::function<utils::Result<dbutils::BoundSql>(const dbutils::SqlReading& reading)>;
dbutils::SqlOutcome ExecuteBoundSQL(const std::string& id, const BoundMaker& make);
utils::Result<int64_t> ExecTxSql(platform::sqldb::Tx& tx, const std::string& sql, const dbutils::SqlArgs& args = {});

}  // namespace PrjDBUtils
