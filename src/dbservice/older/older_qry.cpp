// The older engine's query entry points.
#include <cstdio>

#include "dbservice/db_request_keys.h"
#include "dbservice/older/older_common.h"
#include "dbservice/qry/qry_run.h"
#include "dbservice/qry/qry_statements.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

namespace {

OlderResult Fail503(std::string text) { return {503, utils::Error::New(std::move(text))}; }

// The arguments of a type-0 query go to standard output as a trace line, at most this long: a
// request of 256 KiB would otherwise fill the console.
constexpr size_t kArgsTraceBytes = 1024;

}  // namespace

OlderResult OnHttpDBCommQry(plgnet::PlgHttpRec& rec) {
  const std::string ds = OlderDataSourceID(rec);
  const std::string dbname = rec.QryAsStringEx("__dbname", "", true);
  const std::string resid = OlderResID(rec);
  if (resid.empty()) return Fail503(utils::Sprintf("请指定资源ID(resid)[%s]", resid));
  const std::string single = SingleKeyName(rec.QryAsStringEx("__single", "", true));
  if (utils::Error err = CheckSingleKeyDepth(single)) return {20000, err};
  return OnHttpDBCommQryEx(ds, dbname, resid, single, OlderArgs(rec), rec);
}

OlderResult OnHttpDBCommQryEx(std::string datasourceid, const std::string& dbname, const std::string& resid,
                              const std::string& single, const wrapper::SuperValue& args,
                              plgnet::PlgHttpRec& rec) {
  if (resid.empty()) return Fail503("未指定资源id(id)");
  if (datasourceid.empty()) datasourceid = DefaultDataSourceID();
  if (datasourceid.empty()) return Fail503("未指定数据源id(datasourceid)");
  auto [res, err] = FindOlderResource(rec, resid);
  if (err) return {503, err};
  if (!checkVarByResConf(res.ValueByName("check"), rec)) return {};
  if (std::string ds = res.StringByName("__datasource"); !ds.empty()) datasourceid = ds;
  const wrapper::SuperValue block = res.ValueByName("$sel");
  if (!block) return Fail503(utils::Sprintf("配置非法[%s],找不到对应的[$sel]配置", resid));
  const int type = QryBlockType(block);
  if (type < 0 || type > 2) return {};

  QryRequest req;
  req.block = block;
  req.args = args;
  req.window.page = rec.QryAsInt("page", -1);
  req.window.pagesize = rec.QryAsInt("pagesize", 20);
  req.window.reqcnt = rec.QryAsInt("reqcnt", 1);
  req.window.posi = rec.QryAsInt("posi", -1);
  req.window.num = rec.QryAsInt("num", 20);
  req.order = rec.QryAsString("orderby");
  req.single = !single.empty();
  const std::shared_ptr<PrjDBUtils::DAOHelper> dao = NewOlderDAO(rec, datasourceid, dbname);
  req.mapper_get = MapperGetter(dao.get());
  req.reading = dao->Reading();
  if (type == 0) std::printf("%s\n", ParamExcerpt(args, kArgsTraceBytes).c_str());
  const QryStatements st = BuildQryStatements(req);

  PrjDBUtils::SqlOutcome res_run;
  // A marker that must have a value has none: the statement would run with the marker in it.
  if (!st.err) res_run = RunQryStatements(*dao, block, st, req.window, single, rec.Resp);
  dao->Close();
  const utils::Error failure = st.err ? st.err : res_run.err;
  if (failure) {
    rec.Resp.SetKeyInt("code", -1).SetKeyInt("errcode", 504).SetKeyString("msg", failure.Text());
  } else {
    rec.Resp.SetKeyInt("code", 0);
  }
  if (block.AsInt64("__tracesql") == 1) rec.Resp.SetKeyString("tracesql", res_run.sql);
  WriteOlderReply(rec);
  return {0, res_run.err};
}

}  // namespace PrjHttpServ
