// The older engine's exec entry point: one exec block of a resource run as one statement.
#include "dbservice/older/older_common.h"
#include "dbservice/res/res_param_fill.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

OlderResult OnHttpDBCommExec(plgnet::PlgHttpRec& rec) {
  // The request names the data source itself: neither the module default nor the resource's.
  const std::string ds = OlderDataSourceID(rec);
  const std::string dbname = rec.QryAsStringEx("__dbname", "", true);
  const std::string resid = OlderResID(rec);
  if (resid.empty()) return {503, utils::Error::New(utils::Sprintf("请指定资源ID(resid)[%s]", resid))};
  std::string step = rec.QryAsStringEx("__resstep", "", true);
  if (step.empty()) step = "$exec";
  auto [res, err] = FindOlderResource(rec, resid);
  if (err) return {503, err};
  if (!checkVarByResConf(res.ValueByName("check"), rec)) return {};
  const wrapper::SuperValue block = res.ValueByName(step);
  if (!block || BlockStatement(block).empty())
    return {503, utils::Error::New(utils::Sprintf("%s对应的%s没有进行配置", resid, step))};
  const std::shared_ptr<PrjDBUtils::DAOHelper> dao = NewOlderDAO(rec, ds, dbname);
  const DAOCloser closer{*dao};
  // The statement is complete before anything runs: a parameter that nothing fills refuses it.
  auto [sql, refused] = ExecStatement(block, OlderArgs(rec), dao->Reading(), false, nullptr);
  if (refused) return {20000, refused};
  if (block.IsObject() && block.AsInt64("__tracesql") == 1) rec.Resp.SetKeyString("tracesql", sql.Display(dao->Dialect()));
  const PrjDBUtils::SqlOutcome out = dao->ExecBound(sql);
  if (out.err) {
    rec.Resp.SetKeyInt("code", -1).SetKeyString("errsql", out.sql).SetKeyString("msg", out.err.Text());
  } else {
    rec.Resp.SetKeyInt("code", 0).SetKeyInt("upcnt", out.count);
  }
  rec.ResponseAsJSON();
  return {};
}

}  // namespace PrjHttpServ
