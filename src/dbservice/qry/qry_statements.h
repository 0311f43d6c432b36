// Building the count and rows statements of a select block "$sel" for one request.
//
// Block types: 0, the engine puts conditions, order and window around "sql"; 1, "sql" is a
// whole statement with "$PAGE$" and "$ORDERBY$"; 2, as 1 plus "$CONDI$" for the built
// conditions. Every request value is a bound parameter (ResSql); a request order is used
// only when it is a plain list of column names with directions, else the block's "orderby".
#pragma once

#include <string>

#include "db/bound_sql.h"
#include "db/sql_scanner.h"
#include "dbservice/qry/qry_window.h"
#include "dbservice/res/res_param_value.h"
#include "foundation/core/error.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

struct QryRequest {
  wrapper::SuperValue block;  // the "$sel" block
  wrapper::SuperValue args;   // the request's arguments
  QryWindow window;
  std::string order;    // the request's "orderby", as given
  bool single = false;  // a single-row reply was asked for
  // The current engine fills the remaining markers of types 0 and 1 (checkProcessVar) and takes
  // type 0 condition values that the arguments lack from request_get; the older engine from
  // mapper_get.
  bool current_engine = false;
  ParamValueGetter request_get;  // the parameter record's value hook
  ParamValueGetter mapper_get;   // the record mapper's OnGetParamFunc
  dbutils::SqlReading reading;  // how the data source's session reads SQL text
};

struct QryStatements {
  int type = 0;
  dbutils::BoundSql count_sql;  // empty when no count is due
  dbutils::BoundSql rows_sql;
  // The statement processor's error ("[%s] 必须指定一个值"), or a value that cannot stand where
  // its marker stands; the statements are still built, but never run with such an error.
  utils::Error err;
};

// The block's type ("type", default 0).
int QryBlockType(const wrapper::SuperValue& block);
// Builds the statements of a block of type 0, 1 or 2.
QryStatements BuildQryStatements(const QryRequest& req);
// The order that applies: the request's when admitted, else the block's "orderby".
std::string QryOrder(const wrapper::SuperValue& block, const std::string& request_order);

}  // namespace PrjHttpServ
