#include "dbservice/qry/qry_statements.h"

#include "dbservice/res/res_param_fill.h"
#include "dbservice/res/res_request_rules.h"
#include "dbservice/res/res_sql.h"
#include "foundation/core/utf8.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

namespace {

// The statement of a template with its "$fields$" markers replaced by fields (kept when empty).
ResSql StatementOf(const std::string& templ, const std::string& fields, const dbutils::SqlReading& dialect) {
  ResSql sql(templ, dialect);
  if (!fields.empty()) sql.ReplaceMarker("$fields$", ResSql(fields, dialect));
  return sql;
}

std::string TextOf(const ParamValueGetter& get, std::string_view name) {
  if (!get) return {};
  auto value = get(name);
  return value ? ParamText(*value) : std::string();
}

// The conditions of "args": every "__fixed" entry, then, when the request has arguments, each
// where rule whose argument has a value (from the arguments, else from hook).
ResSql BuildConditions(const wrapper::SuperValue& block_args, const wrapper::SuperValue& args,
                       const ParamValueGetter& hook, const dbutils::SqlReading& dialect) {
  ResSql conditions(dialect);
  auto add = [&](const ResSql& condition) {
    if (condition.Empty()) return;
    if (!conditions.Empty()) conditions.AppendInserted(" AND ");
    conditions.Append(condition);
  };
  if (!block_args) return conditions;
  block_args.ValueByName("__fixed").Range([&](std::string_view, const wrapper::SuperValue& fixed) {
    add(ResSql(fixed.String(), dialect));
    return true;
  });
  if (args.Length() == 0) return conditions;
  const wrapper::SuperValue where = block_args.Exists("where") ? block_args.ValueByName("where") : block_args;
  where.Range([&](std::string_view name, const wrapper::SuperValue& rule) {
    if (name == "__fixed") return true;
    std::string value = ParamText(args.ValueByName(name));
    if (value.empty()) value = TextOf(hook, name);
    if (value.empty()) return true;
    ResSql condition(rule.IsObject() ? rule.StringByName("value") : rule.String(), dialect);
    condition.FillParam(name, value);
    add(condition);
    return true;
  });
  return conditions;
}

// Type 0: the "conf" markers, then (current engine) the remaining markers.
utils::Error ProcessType0(ResSql& sql, const QryRequest& req) {
  utils::Error err;
  req.block.ValueByPath("args.conf").Range([&](std::string_view name, const wrapper::SuperValue& rule) {
    std::string value = TextOf(req.mapper_get, name);
    if (value.empty()) value = ParamText(req.args.ValueByName(name));
    if (value.empty() && rule.BoolByName("must") && !err)
      err = utils::Error::New(utils::Sprintf("[%s] 必须指定一个值", name));
    if (rule.StringByName("type", "repl") == "repl") sql.FillParam(name, value);
    return true;
  });
  if (req.current_engine) checkProcessVar(sql, req.request_get);
  return err ? err : sql.Err();
}

QryStatements BuildType0(const QryRequest& req, bool count_due, const std::string& order) {
  QryStatements out;
  const std::string templ = req.block.StringByName("sql");
  const bool has_where = req.block.Exists("whereflag")
                             ? req.block.AsInt64("whereflag") == 1
                             : utils::ToLower(templ).find("where") != std::string::npos;
  const ParamValueGetter& hook = req.current_engine ? req.request_get : req.mapper_get;
  const ResSql conditions = BuildConditions(req.block.ValueByName("args"), req.args, hook, req.reading);
  auto joined = [&](ResSql sql, bool where_present) {
    if (!conditions.Empty()) sql.AppendInserted(where_present ? " AND " : " WHERE ").Append(conditions);
    return sql;
  };
  if (count_due) {
    // A count statement of its own says itself whether it has a where clause.
    std::string count_text = req.block.StringByName("countsql");
    const bool count_where =
        count_text.empty() ? has_where : utils::ToLower(count_text).find("where") != std::string::npos;
    ResSql count = joined(count_text.empty() ? StatementOf(templ, "count(1)", req.reading)
                                             : ResSql(count_text, req.reading),
                          count_where);
    out.err = ProcessType0(count, req);
    out.count_sql = count.Bound();
  }
  const std::string fields = req.block.StringByName("fields");
  ResSql rows = joined(StatementOf(templ, fields, req.reading), has_where);
  if (!order.empty()) rows.AppendInserted(" ORDER BY ").AppendInserted(order);
  rows.AppendBound(req.window.LimitText());
  if (utils::Error err = ProcessType0(rows, req); err && !out.err) out.err = err;
  out.rows_sql = rows.Bound();
  return out;
}

// Types 1 and 2: the count statement drops "$ORDERBY$" and "$PAGE$", the rows statement fills
// them.
QryStatements BuildType12(const QryRequest& req, int type, bool count_due, const std::string& order) {
  QryStatements out;
  out.type = type;
  const std::string templ = req.block.StringByName("sql");
  const ResSql conditions = type == 2
                                ? BuildConditions(req.block.ValueByName("args"), req.args, req.mapper_get, req.reading)
                                : ResSql(req.reading);
  auto process = [&](ResSql sql, bool count) {
    if (type == 1) {
      FillArgs(sql, req.args);
    } else {
      sql.ReplaceMarker("$CONDI$",
                        conditions.Empty() ? ResSql() : ResSql::Inserted(" AND ").Append(conditions));
    }
    sql.ReplaceMarker("$PAGE$", count ? ResSql() : ResSql::InsertedBound(req.window.PageMarkerText()));
    std::string order_text = order;
    if (type == 2 && !order.empty()) order_text = "ORDER BY " + order;
    sql.ReplaceMarker("$ORDERBY$", count ? ResSql() : ResSql::Inserted(order_text));
    if (type == 1 && req.current_engine) checkProcessVar(sql, req.request_get);
    if (sql.Err() && !out.err) out.err = sql.Err();
    return sql.Bound();
  };
  if (count_due) {
    std::string count_text = req.block.StringByName("countsql");
    out.count_sql = process(
        count_text.empty() ? StatementOf(templ, "count(1)", req.reading) : ResSql(count_text, req.reading), true);
  }
  const std::string fields = req.block.StringByName("fields");
  out.rows_sql = process(StatementOf(templ, fields, req.reading), false);
  return out;
}

}  // namespace

int QryBlockType(const wrapper::SuperValue& block) { return static_cast<int>(block.AsInt64("type", 0)); }

std::string QryOrder(const wrapper::SuperValue& block, const std::string& request_order) {
  if (IsAdmittedOrderBy(request_order)) return request_order;
  return block.StringByName("orderby");
}

QryStatements BuildQryStatements(const QryRequest& req) {
  const int type = QryBlockType(req.block);
  const bool count_due = req.window.CountDue(req.single);
  const std::string order = QryOrder(req.block, req.order);
  if (type == 0) return BuildType0(req, count_due, order);
  return BuildType12(req, type, count_due, order);
}

}  // namespace PrjHttpServ
