// What the engine operations of PlgDBBase share: the mapper maker, the resource and data-source
// preparation and the variable checks.
#include "dbservice/plg_db/plg_db_engine.h"

#include "dbservice/db_res_registry.h"
#include "dbservice/plg_db/plg_db_base.h"
#include "dbservice/res/res_check.h"
#include "dbservice/res/res_request_rules.h"
#include "foundation/variant/sprintf.h"

namespace plgdb {

std::unique_ptr<PrjDBUtils::DAOHelper> PlgDBBase::NewDAOHelper(const std::string& datasourceid) const {
  return NewDAOHelperEx(datasourceid, "");
}

std::unique_ptr<PrjDBUtils::DAOHelper> PlgDBBase::NewDAOHelperEx(const std::string& datasourceid,
                                                                 const std::string& dbname) const {
  auto dao = std::make_unique<PrjDBUtils::DAOHelper>();
  dao->datasourceid = datasourceid.empty() ? GetSettings().Default_datasourceid : datasourceid;
  // The name replaces part of the connection string: a request may only name a plain database.
  if (PrjHttpServ::IsAdmittedDBName(dbname)) dao->repl_db_name = dbname;
  dao->QueryPackLowerFieldName = PrjDBUtils::kDefaultQueryPackLowerFieldName;
  dao->MaxPackageRowCount = PrjDBUtils::kDefaultMaxPackageRowCount;
  dao->MaxPackageBytes = GetSettings().res.reply_max_bytes;
  return dao;
}

PlgDBBase::CodeErr PlgDBBase::PrepareParam(PlgDBParamBase& p) {
  if (!p.DBResConf) p.DBResConf = PrjHttpServ::GetDBRes(p.ResID);
  if (!p.DBResConf)
    return {kCodeMissingValue, utils::Error::New(utils::Sprintf("找不到对应的资源[%s]", p.ResID))};
  if (p.DataSourceid.empty()) p.DataSourceid = GetSettings().Default_datasourceid;
  if (std::string ds = p.DBResConf.StringByName("__datasource"); !ds.empty()) p.DataSourceid = ds;
  if (!p.Dao) p.Dao = NewDAOHelperEx(p.DataSourceid, p.DBName);
  return {};
}

PlgDBBase::CodeErr CheckParamVars(const PlgDBParamBase& p) {
  const auto result = PrjHttpServ::CheckVarsByResConf(p.DBResConf.ValueByName("check"), p.Getter());
  if (result.passed) return {};
  const int64_t code = result.ErrCode();
  return {code == 0 ? kCodeMissingValue : static_cast<int>(code), utils::Error::New(result.Msg())};
}

}  // namespace plgdb
