// The operation of a database request, chosen by the path after the resource id ("/list",
// "/update" ...), for both database plug-ins; and which operations only read.
#pragma once

#include <string_view>

namespace PrjHttpServ {

enum class DBOperation { kList, kUpdate, kExUpdate, kBatch, kInsert, kDelete, kExec, kGet, kNone };

// By the path's prefix, tested in this order: "" or "/" and "/list..." list, then "/update",
// "/exupdate", "/batchupdate", "/add", "/del", "/exec", "/get" (the older engine's single-row
// list); anything else kNone.
DBOperation ChooseDBOperation(std::string_view operation);

// List and get read; every other operation may change the database (kNone too: the path may
// name something else that does, such as a reload).
bool ReadsOnly(DBOperation op);

}  // namespace PrjHttpServ
