// PrjDBUtils batches: SQL statements of one data source run in one transaction on a pooled
// database of their own (no handle token, no statement hooks). Statements are trimmed of
// " \r\n\t" and empty ones skipped; the first failure stops the batch and rolls it back.
// A batch that could not be committed fails too.
#pragma once

#include <string>
#include <vector>

#include "db/db_conn.h"
#include "platform/sqldb/db.h"

namespace PrjDBUtils {

// (sum of rows affected, "", none), or (-1, the failing trimmed statement or "", its error).
dbutils::SqlOutcome ExecuteBatchSQL(const std::string& id, const std::vector<std::string>& statements);
dbutils::SqlOutcome ExecuteBatchSQLByDB(platform::sqldb::DB& db, const std::vector<std::string>& statements);
utils::Result<int64_t> ExecTxSql(platform::sqldb::Tx& tx, const std::string& sql, const dbutils::SqlArgs& args = {});

}  // namespace PrjDBUtils
