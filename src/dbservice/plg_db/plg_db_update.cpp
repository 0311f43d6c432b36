// The write operations of the database resource plug-in: update, insert-or-update, insert,
// delete and batch, each on the resource's "$update" block.
#include "dbservice/plg_db/plg_db_base.h"
#include "dbservice/plg_db/plg_db_engine.h"
#include "dbservice/write/write_prep.h"
#include "foundation/log/logger.h"
#include "foundation/variant/sprintf.h"

namespace plgdb {

namespace {

const char kNoKeyFields[] = "缺少指定更新主键!!!";
const char kNoKeyValue[] = "更新参数不完整:缺少更新主键对应的值!";

PlgDBBase::CodeErr Fail(int code, std::string_view text) {
  return {code, utils::Error::New(std::string(text))};
}

}  // namespace

PlgDBBase::CodeErr PlgDBBase::checkReadDBRes(PlgDBUpdateParam& p) {
  if (CodeErr r = PrepareParam(p); r.err) return r;
  if (utils::Error err = p.Dao->PrepareDBConn()) return {kCodeDatabase, err};
  p.Dao->AfterUpdateFunc = [this, &p](PrjDBUtils::DAOHelper&, const wrapper::SuperValue& rec, int kind,
                                      int64_t rows, const std::string&, const utils::Error& err) {
    if (rows >= 1 && !err && OnAfterUpdateFunc) OnAfterUpdateFunc(p, rec, kind);
  };
  if (CodeErr r = CheckParamVars(p); r.err) return r;
  p.UpConf = p.DBResConf.ValueByName("$update");
  if (!p.UpConf) return Fail(kCodeConfig, utils::Sprintf("对应的数据资源[%s], $update配置不完整", p.ResID));
  p.Read(p.UpConf);
  p.Dao->Updatetable = p.table;
  p.Dao->Keyfields = p.keyfields;
  // The mapper's lists guard every statement it builds, whatever the route.
  p.Dao->IngoreInsertFields = p.ignoreinsertfields;
  p.Dao->IngoreUpdateFields = p.ignoreupdatefields;
  if (p.tracesql == 1) {
    p.Dao->DBConn->OnExecSQLFunc = [&p](std::string& sql, std::span<const utils::Variant>) {
      p.tracesqlBuilder += sql + ";\r\n\r\n";
    };
  }
  return {};
}

PlgDBBase::CodeErr PlgDBBase::RunWrite(
    PlgDBUpdateParam& p, const char* log_category,
    const std::function<PrjDBUtils::SqlOutcome(PrjDBUtils::DAOHelper& dao, CodeErr& refusal)>& write) {
  auto& conn = *p.Dao->DBConn;
  if (p.trans) {
    if (utils::Error err = conn.BeginTrans()) return {kCodeDatabase, err};
  }
  if (!p.Resp) p.Resp = wrapper::SuperValue::NewObject();
  if (OnBeforeUpdateRequestFunc) OnBeforeUpdateRequestFunc(p);
  CodeErr refusal;
  PrjDBUtils::SqlOutcome res = write(*p.Dao, refusal);
  const utils::Error failure = refusal.err ? refusal.err : res.err;
  // All or nothing: whatever failed, nothing of the request stays written. A commit that
  // fails has not written the request either and is reported like a statement.
  if (utils::Error err = conn.EndTrans(failure); err && !failure) res.err = err;
  if (refusal.err) return refusal;
  // A request value the table cannot take, or nothing to write: bad input, no SQL ran for it.
  if (res.refused) return {kCodeMissingValue, res.err};
  if (res.err) {
    utils::AppLog()->WarnTypef(log_category, "sql:%s, err:%s", res.sql, res.err.Text());
    p.err_sql = res.sql;
    if (p.tracesql == 1) p.Resp.SetKeyString("errsql", res.sql);
    return {kCodeDatabase, res.err};
  }
  p.Resp.SetKeyInt("upcnt", res.count);
  if (p.tracesql == 1) p.Resp.SetKeyString("tracesql", p.tracesqlBuilder);
  return {};
}

PlgDBBase::CodeErr PlgDBBase::DBResUpdateOne(PlgDBUpdateParam& p) {
  if (CodeErr r = checkReadDBRes(p); r.err) return r;
  if (p.keyfields.empty()) return Fail(kCodeMissingValue, kNoKeyFields);
  PrjHttpServ::RemoveListedFields(p.Data, p.ignoreupdatefields);
  PrjHttpServ::ApplyDefaults(p.Data, p.UpConf.ValueByName("update"), false, p.Getter());
  if (PrjHttpServ::MissingKeyValue(p.Data, p.keyfields)) return Fail(kCodeMissingValue, kNoKeyValue);
  const std::string category = GetPlugID();
  return RunWrite(p, category.c_str(),
                  [&](PrjDBUtils::DAOHelper& dao, CodeErr&) { return dao.UpdateEx(p.Data, "", nullptr, nullptr); });
}

PlgDBBase::CodeErr PlgDBBase::DBResInsertOne(PlgDBUpdateParam& p) {
  if (CodeErr r = checkReadDBRes(p); r.err) return r;
  PrjHttpServ::RemoveListedFields(p.Data, p.ignoreinsertfields);
  PrjHttpServ::ApplyDefaults(p.Data, p.UpConf.ValueByName("insert"), true, p.Getter());
  return RunWrite(p, "DB",
                  [&](PrjDBUtils::DAOHelper& dao, CodeErr&) { return dao.InsertEx(p.Data, "", nullptr, nullptr); });
}

PlgDBBase::CodeErr PlgDBBase::DBResDelOne(PlgDBUpdateParam& p) {
  if (CodeErr r = checkReadDBRes(p); r.err) return r;
  if (p.keyfields.empty()) return Fail(kCodeMissingValue, kNoKeyFields);
  if (PrjHttpServ::MissingKeyValue(p.Data, p.keyfields)) return Fail(kCodeMissingValue, kNoKeyValue);
  return RunWrite(p, "DB",
                  [&](PrjDBUtils::DAOHelper& dao, CodeErr&) { return dao.Delete(p.Data, p.keyfields, nullptr); });
}

namespace {

// The per-record preparation of insert-or-update writes, on the builder of the kind the mapper
// chose; false when an update lacks a key value.
bool PrepareChosenKind(const PlgDBUpdateParam& p, dbutils::RecUpdateUpbuilder& b, int kind) {
  const auto get = p.Getter();
  if (kind == PrjDBUtils::kDAOInsert) {
    PrjHttpServ::RemoveListedFields(b, p.ignoreinsertfields);
    PrjHttpServ::ApplyDefaults(b, p.UpConf.ValueByName("insert"), get);
    return true;
  }
  PrjHttpServ::RemoveListedFields(b, p.ignoreupdatefields);
  PrjHttpServ::ApplyDefaults(b, p.UpConf.ValueByName("update"), get);
  return !PrjHttpServ::MissingKeyValue(b, p.keyfields);
}

}  // namespace

PlgDBBase::CodeErr PlgDBBase::DBResExUpdateOne(PlgDBUpdateParam& p) {
  if (CodeErr r = checkReadDBRes(p); r.err) return r;
  if (p.keyfields.empty()) return Fail(kCodeMissingValue, kNoKeyFields);
  if (PrjHttpServ::LacksNamedKeyValue(p.Data, p.keyfields)) return Fail(kCodeMissingValue, kNoKeyValue);
  return RunWrite(p, "DB", [&](PrjDBUtils::DAOHelper& dao, CodeErr& refusal) {
    return dao.InsertOrUpdateEx(p.Data,
                                [&](PrjDBUtils::DAOHelper::Conn&, int kind, dbutils::RecUpdateUpbuilder& b) {
                                  if (PrepareChosenKind(p, b, kind)) return true;
                                  refusal = Fail(kCodeMissingValue, kNoKeyValue);
                                  return false;
                                });
  });
}

PlgDBBase::CodeErr PlgDBBase::DBResBatchUpdate(PlgDBUpdateParam& p) {
  if (CodeErr r = checkReadDBRes(p); r.err) return r;
  if (p.keyfields.empty()) return Fail(kCodeMissingValue, kNoKeyFields);
  // Every element that may update needs all its key values; one without them refuses the
  // batch before any of it is written.
  bool complete = true;
  p.Data.ValueByName("list").Range([&](std::string_view, const wrapper::SuperValue& el) {
    if (el.AsInt64("__uptype", 0) != PrjDBUtils::kDAOInsert && PrjHttpServ::LacksNamedKeyValue(el, p.keyfields))
      complete = false;
    return complete;
  });
  if (!complete) return Fail(kCodeMissingValue, kNoKeyValue);
  return RunWrite(p, "DB", [&](PrjDBUtils::DAOHelper& dao, CodeErr& refusal) {
    return dao.BatchUpdateEx(p.Data, "", 0,
                             [&](dbutils::RecUpdateUpbuilder& b, int kind, const wrapper::SuperValue&) {
                               if (PrepareChosenKind(p, b, kind)) return true;
                               refusal = Fail(kCodeMissingValue, kNoKeyValue);
                               return false;
                             });
  });
}

}  // namespace plgdb
