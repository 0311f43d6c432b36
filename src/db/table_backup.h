// dbutils table backup and restore in the text format of DataBackup, on an open handle. The
// record mapper's BackupTable and RestoreTable open their handle and call these.
//
// BackupTable writes one block for the table (every column of "select * from <table>"; on
// MariaDB a FLOAT column is selected as a DOUBLE, its exact value); a table without rows gives
// only the empty line. A failed query or a failed stream is reported (the empty line is
// still written after a failed query).
//
// RestoreTable reads blocks and writes their rows into the tables they name, one statement per
// row on the handle (inside whatever transaction the caller opened): an upsert by the block's
// key fields when there are any, else an INSERT. Per block:
//   header   "<table>,<keys>": sets target.Updatetable, and target.Keyfields when there is a
//            comma (without one the keys of the previous block stay). A table name that is not
//            a plain name (letters, digits, "_", "$", "." and back-quotes) is refused: the block
//            is passed over and onError hears of it.
//   columns  split at ","; names the table lacks (compared in lower case) are blanked, so their
//            values are dropped. Then check(columns) runs; false stops the restore.
//   rows     JSON arrays; a value goes in as RestoredValueOf gives it, a plain text through
//            SetValue ("$now$" becomes the current time), a tagged text as it is. A line that is not JSON,
//            and a statement that fails, go to onError (line or statement, error); false stops, no callback
//            goes on.
//   empty    ends the block.
// Lines may be of any length up to 16 MiB; a longer one goes to onError and is passed over.
// The result is the number of rows written and the last statement error, or the read error of
// the stream when reading failed.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_conn.h"
#include "foundation/core/error.h"
#include "foundation/files/reader.h"

namespace dbutils {

struct RestoreTarget {
  std::string Updatetable;
  std::string Keyfields;
};

using RestoreTableCheck = std::function<bool(const std::vector<std::string>& columns)>;
using RestoreErrorCallback = std::function<bool(const std::string& text, const utils::Error& err)>;

utils::Error BackupTable(DBConn& conn, std::ostream& out, std::string_view table, std::string_view keyFields);
utils::Result<int64_t> RestoreTable(DBConn& conn, utils::Reader& in, RestoreTarget& target,
                                    const RestoreTableCheck& check, const RestoreErrorCallback& onError);

}  // namespace dbutils
