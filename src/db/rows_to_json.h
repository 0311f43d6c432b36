// PrjDBUtils: query rows written into JSON records, and one JSON member copied into a record
// builder.
//
// Each cell is stored under its column name (lower-cased when asked): NULL writes nothing (an
// absent member, not a JSON null); a one-byte string 0 or 1 writes false or true; any other
// byte string its bytes as a text; a date-time the text YYYY-MM-DD hh:mm:ss[.fff] (empty for
// the zero time); every other value as its own JSON kind. A cell callback runs first and may
// rename the member, replace the value, write into the record itself, or skip the cell.
// A cell's bytes are copied once, into the record.
//
// A reply is bounded in bytes: ReplyBytesAdmit counts what each row read will take in the
// reply's JSON text, so that reading stops before the rows of a reply outgrow their limit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_conn.h"
#include "db/rec_update_upbuilder.h"
#include "db/sql_value.h"
#include "foundation/core/error.h"
#include "wrapper/super_value.h"

namespace PrjDBUtils {

// The per-cell callback of row packing: (record being filled, column name, cell value, the
// whole row, skip flag).
using TPreProcessRecCB = std::function<void(wrapper::SuperValue& rec, std::string& name, dbutils::SqlValue& value,
                                            const dbutils::SqlRow& row, bool& skip)>;

// Fails with "columns is less than row" when the row has more values than there are names.
utils::Error JsonCopyFromRowAndColumnWithCb0(wrapper::SuperValue& rec, const dbutils::SqlRow& row,
                                             const std::vector<std::string>& columns, const TPreProcessRecCB& cb,
                                             bool lowerNames);
// Appends one object per row to the array; the same check on the first row.
utils::Error JsonCopyFromRowsAndColumnWithCb3Ex(wrapper::SuperValue& array, const std::vector<dbutils::SqlRow>& rows,
                                                const std::vector<std::string>& columns, const TPreProcessRecCB& cb,
                                                bool lowerNames);
// The same, emptying each row as soon as its object is made, so that the rows and their records
// are not held whole side by side.
utils::Error JsonMoveFromRowsAndColumnWithCb3Ex(wrapper::SuperValue& array, std::vector<dbutils::SqlRow>&& rows,
                                                const std::vector<std::string>& columns, const TPreProcessRecCB& cb,
                                                bool lowerNames);

// The bytes the row's record takes in a reply's JSON text, at most: its names and texts escaped
// as the ASCII-only writer escapes them (the longer of the writer's forms), other values at
// their longest, with quotes, colons, commas and braces.
size_t RecordJsonBytes(const dbutils::SqlRow& row, const std::vector<std::string>& columns);
// Refuses, with "查询结果超出最大允许打包字节数(%d)" (the limit), the row that takes the rows read
// so far past limit bytes of JSON text; null (no limit) for a limit of 0 or less. Each call
// makes a fresh count, for one query.
dbutils::DBConn::RowAdmit ReplyBytesAdmit(int64_t limit);
// The same limit as the driver holds it while reading: a cell's bytes take at least as many in
// the JSON text, so rows whose cells pass limit bytes are refused, with the same error, before
// the cell that passes it is copied. No bound for a limit of 0 or less.
dbutils::CellBytes ReplyCellBytes(int64_t limit);
// Stores the record's member (memberName, or fieldName when that is empty) under fieldName with
// SetValue; an absent or null member changes nothing.
void CheckSetUpdateVal2(dbutils::RecUpdateUpbuilder& builder, const wrapper::SuperValue& rec,
                        const std::string& fieldName, std::string_view memberName);

}  // namespace PrjDBUtils
