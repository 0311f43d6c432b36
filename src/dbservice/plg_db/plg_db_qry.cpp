// DBResQryList: the query operation of the database resource plug-in.
#include "dbservice/plg_db/plg_db_base.h"
#include "dbservice/plg_db/plg_db_engine.h"
#include "dbservice/qry/qry_run.h"
#include "foundation/variant/sprintf.h"

namespace plgdb {

PlgDBBase::CodeErr PlgDBBase::DBResQryList(PlgDBQryParam& p) {
  if (CodeErr r = PrepareParam(p); r.err) return r;
  if (OnBeforeQryRequestFunc) OnBeforeQryRequestFunc(p);
  if (CodeErr r = CheckParamVars(p); r.err) return r;
  const wrapper::SuperValue block = p.DBResConf.ValueByName("$sel");
  if (!block)
    return {kCodeConfig, utils::Error::New(utils::Sprintf("配置非法[%s],找不到对应的[$sel]配置", p.ResID))};
  const int type = PrjHttpServ::QryBlockType(block);
  if (type < 0 || type > 2) return {};

  PrjHttpServ::QryRequest req;
  req.block = block;
  req.args = p.Args;
  req.window.page = static_cast<int32_t>(p.ReqIntByName("page", -1));
  req.window.pagesize = static_cast<int32_t>(p.ReqIntByName("pagesize", 20));
  req.window.reqcnt = static_cast<int32_t>(p.ReqIntByName("reqcnt", 1));
  req.window.posi = static_cast<int32_t>(p.ReqIntByName("posi", -1));
  req.window.num = static_cast<int32_t>(p.ReqIntByName("num", 20));
  req.order = p.ReqStringByName("orderby", "");
  req.single = !p.SingleName.empty();
  req.current_engine = true;
  req.request_get = p.Getter();
  req.mapper_get = PrjHttpServ::MapperGetter(p.Dao.get());
  req.reading = p.Dao->Reading();
  const PrjHttpServ::QryStatements st = PrjHttpServ::BuildQryStatements(req);
  // A marker that must have a value has none: the statement would run with the marker in it.
  if (st.err) return {kCodeDatabase, st.err};

  if (!p.Resp) p.Resp = wrapper::SuperValue::NewObject();
  const PrjDBUtils::SqlOutcome res =
      PrjHttpServ::RunQryStatements(*p.Dao, block, st, req.window, p.SingleName, p.Resp);
  p.TraceSQL = res.sql;
  if (res.err) return {kCodeDatabase, res.err};
  if (block.AsInt64("__tracesql") == 1) p.Resp.SetKeyString("tracesql", res.sql);
  return {};
}

}  // namespace plgdb
