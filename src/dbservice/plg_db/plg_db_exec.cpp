// DBResExec: runs one exec block of a resource ("__resstep", default "$exec") as one statement.
#include "dbservice/plg_db/plg_db_base.h"
#include "dbservice/plg_db/plg_db_engine.h"
#include "dbservice/res/res_param_fill.h"
#include "foundation/log/logger.h"
#include "foundation/variant/sprintf.h"

namespace plgdb {

PlgDBBase::CodeErr PlgDBBase::DBResExec(PlgDBExecParam& p) {
  if (CodeErr r = PrepareParam(p); r.err) return r;
  if (CodeErr r = CheckParamVars(p); r.err) return r;
  std::string step = p.ReqStringByName("__resstep", "");
  if (step.empty()) step = "$exec";
  const wrapper::SuperValue block = p.DBResConf.ValueByName(step);
  if (!block)
    return {kCodeConfig, utils::Error::New(utils::Sprintf("%s对应的%s没有进行配置", p.ResID, step))};
  if (block.IsObject()) {
    p.trans = block.BoolByName("trans");
    p.tracesql = static_cast<int>(block.AsInt64("__tracesql"));
  }
  if (!p.Resp) p.Resp = wrapper::SuperValue::NewObject();
  // The statement is complete before anything runs: a parameter that nothing fills refuses it.
  auto [statement, refused] =
      PrjHttpServ::ExecStatement(block, p.Args, p.Dao->Reading(), true, p.Getter());
  if (refused) return {kCodeMissingValue, refused};
  if (p.trans) {
    if (utils::Error err = p.Dao->PrepareDBConn()) return {kCodeDatabase, err};
    if (utils::Error err = p.Dao->DBConn->BeginTrans()) return {kCodeDatabase, err};
  }
  PrjDBUtils::SqlOutcome res = p.Dao->ExecBound(statement);
  if (p.trans) {
    // A commit that fails has not run the statement: it is reported like the statement.
    if (utils::Error err = p.Dao->DBConn->EndTrans(res.err); err && !res.err) res.err = err;
  }
  if (res.err) {
    utils::AppLog()->WarnTypef(GetPlugID(), "sql:%s, err:%s", res.sql, res.err.Text());
    if (p.tracesql == 1) p.Resp.SetKeyString("errsql", res.sql);
    return {kCodeDatabase, res.err};
  }
  if (p.tracesql == 1) p.Resp.SetKeyString("tracesql", statement.Display(p.Dao->Dialect()));
  p.Resp.SetKeyInt("upcnt", res.count);
  p.Resp.SetKeyInt("code", 0);
  return {};
}

}  // namespace plgdb
