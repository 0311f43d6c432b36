#include "dbservice/db_operation.h"

namespace PrjHttpServ {

DBOperation ChooseDBOperation(std::string_view op) {
  if (op.size() <= 1 || op.starts_with("/list")) return DBOperation::kList;
  if (op.starts_with("/update")) return DBOperation::kUpdate;
  if (op.starts_with("/exupdate")) return DBOperation::kExUpdate;
  if (op.starts_with("/batchupdate")) return DBOperation::kBatch;
  if (op.starts_with("/add")) return DBOperation::kInsert;
  if (op.starts_with("/del")) return DBOperation::kDelete;
  if (op.starts_with("/exec")) return DBOperation::kExec;
  if (op.starts_with("/get")) return DBOperation::kGet;
  return DBOperation::kNone;
}

bool ReadsOnly(DBOperation op) { return op == DBOperation::kList || op == DBOperation::kGet; }

}  // namespace PrjHttpServ
