#include "dbservice/older/older_common.h"

#include "dbservice/db_request_keys.h"
#include "dbservice/db_res_registry.h"
#include "dbservice/res/res_check.h"
#include "dbservice/res/res_request_rules.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

std::string DefaultDataSourceID() { return "main"; }

std::pair<bool, utils::Variant> AskAction(plgnet::PlgHttpRec& rec, int code,
                                          std::initializer_list<utils::Variant> args) {
  return rec.ActionEx(code, std::span<const utils::Variant>(args.begin(), args.size()));
}

utils::Result<wrapper::SuperValue> FindOlderResource(plgnet::PlgHttpRec& rec, const std::string& resid) {
  wrapper::SuperValue res;
  if (auto [answered, value] = AskAction(rec, kActResource, {resid}); answered) {
    res = wrapper::SuperValue::FromVariant(value);
  } else {
    res = GetDBRes(resid);
  }
  if (!res) return {{}, utils::Error::New(utils::Sprintf("无法找到对应的数据资源[%s]", resid))};
  return {res, {}};
}

std::shared_ptr<PrjDBUtils::DAOHelper> NewOlderDAO(plgnet::PlgHttpRec& rec, const std::string& datasourceid,
                                                   const std::string& dbname) {
  auto dao = std::make_shared<PrjDBUtils::DAOHelper>();
  dao->datasourceid = datasourceid;
  // The name replaces part of the connection string: a request may only name a plain database.
  if (IsAdmittedDBName(dbname)) dao->repl_db_name = dbname;
  AskAction(rec, kActMapper, {utils::ObjectRef(std::make_shared<DAOHelperObject>(dao))});
  return dao;
}

wrapper::SuperValue OlderArgs(plgnet::PlgHttpRec& rec) {
  wrapper::SuperValue args = rec.Req.ValueByName("args");
  if (!args.IsObject()) args = rec.Req;
  CopyURLParams(rec, "args", args);
  return args;
}

void WriteOlderReply(plgnet::PlgHttpRec& rec) {
  const auto& before = static_cast<PrjHttpUtils::HttpRec&>(rec).BeforeResponse;
  if (before && !before()) return;
  rec.ResponseAsJSON();
}

std::string OlderResID(plgnet::PlgHttpRec& rec) {
  // "id" is read (and removed) only in place of "__resid": a record's own "id" stays.
  std::string resid = rec.QryAsStringEx("__resid", "", true);
  return resid.empty() ? rec.QryAsStringEx("id", "", true) : resid;
}

std::string OlderDataSourceID(plgnet::PlgHttpRec& rec) {
  std::string ds = rec.QryAsStringEx("__datasource", "", true);
  return ds.empty() ? rec.QryAsStringEx("datasourceid", "", true) : ds;
}

void responseErr(const wrapper::SuperValue& rule, plgnet::PlgHttpRec& rec) {
  if (int64_t code = rule.AsInt64("errcode", 0); code != 0) rec.Resp.SetKeyInt("errcode", code);
  if (std::string msg = rule.StringByName("msg"); !msg.empty()) rec.Resp.SetKeyString("msg", msg);
  rec.Resp.SetKeyInt("code", -1);
  rec.ResponseAsJSON();
}

bool checkVarByResConf(const wrapper::SuperValue& check, plgnet::PlgHttpRec& rec) {
  const ResCheckResult result =
      CheckVarsByResConf(check, [&rec](std::string_view name) -> std::optional<utils::Variant> {
        auto [answered, value] = AskAction(rec, kActVariable, {std::string(name)});
        if (!answered) return std::nullopt;
        return value;
      });
  if (!result.passed) responseErr(result.rule, rec);
  return result.passed;
}

}  // namespace PrjHttpServ
