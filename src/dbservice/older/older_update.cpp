// The older engine's writes: one record of the kind "__type" names, or a batch.
#include "db/column_names.h"
#include "db/rec_update_upbuilder.h"
#include "dbservice/db_request_keys.h"
#include "dbservice/older/older_common.h"
#include "dbservice/res/res_request_rules.h"
#include "dbservice/write/write_prep.h"
#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/variant_convert.h"
#include "foundation/variant/sprintf.h"

namespace PrjHttpServ {

namespace {

const char kNoKeyFields[] = "缺少指定更新主键!!!";
const char kNoKeyValue[] = "更新参数不完整:缺少更新主键对应的值!";

OlderResult Fail(int code, std::string text) { return {code, utils::Error::New(std::move(text))}; }

// Fields typed "datetime" are written as local date-time text; values that give no time stay.
PrjDBUtils::DAOHelper::Builder::ConvertHook DateTimeConverter(const wrapper::SuperValue& fieldtype) {
  return [fieldtype](std::string& name, utils::Variant& value) {
    if (fieldtype.StringByName(name) != "datetime") return false;
    const utils::Time t = utils::GetDateTimeValue(value, utils::Time().In(utils::Zone::Local()));
    if (!t.IsZero()) value = utils::DateTimeString2(t.In(utils::Zone::Local()));
    return false;
  };
}

bool AnsweredFalse(const std::pair<bool, utils::Variant>& answer) {
  const auto* b = answer.second.Get<bool>();
  return answer.first && b != nullptr && !*b;
}

bool HasDeleteCondition(const wrapper::SuperValue& data) {
  return (data.IsObject() || data.IsArray()) && data.Length() > 0;
}

utils::Variant MapperArg(const std::shared_ptr<PrjDBUtils::DAOHelper>& dao) {
  return utils::ObjectRef(std::make_shared<DAOHelperObject>(dao));
}

// Whether rec has no member for any of the key fields (names compared as the mapper does).
bool NoKeyMember(const wrapper::SuperValue& rec, std::string_view keyfields) {
  for (const std::string& key : dbutils::SplitKeyFields(keyfields)) {
    bool held = false;
    rec.Range([&](std::string_view name, const wrapper::SuperValue&) {
      held = !key.empty() && dbutils::SameColumnName(name, key);
      return !held;
    });
    if (held) return false;
  }
  return true;
}

// Whether a record that is not inserted (by its kind, or each batch element's) lacks a value
// for one of the key fields. A single record without any key member is left to the write's own
// refusals and their texts (an empty delete, the mapper's missing condition); the guard
// refuses what the write would run on part of a key.
bool LacksKeyValues(const DBCommUpdateConf& conf, bool batch) {
  if (!batch) {
    return conf.uptype != 2 && !NoKeyMember(conf.data, conf.keyfields) && LacksNamedKeyValue(conf.data, conf.keyfields);
  }
  bool lacks = false;
  conf.data.ValueByName("list").Range([&](std::string_view, const wrapper::SuperValue& el) {
    const int64_t kind = conf.uptype != 0 ? conf.uptype : el.AsInt64("__uptype", 0);
    lacks = kind != 2 && LacksNamedKeyValue(el, conf.keyfields);
    return !lacks;
  });
  return lacks;
}

}  // namespace

OlderResult innerInvokeDBCommUpdateRes(plgnet::PlgHttpRec& rec, int batch) {
  DBCommUpdateConf conf;
  conf.req = &rec;
  conf.batchupflag = batch;
  conf.datasourceid = OlderDataSourceID(rec);
  conf.dbname = rec.QryAsStringEx("__dbname", "", true);
  const std::string resid = OlderResID(rec);
  const std::string request_table = rec.QryAsStringEx("table", "", true);
  if (resid.empty()) return Fail(503, utils::Sprintf("请指定资源ID(resid)[%s]", resid));
  auto [res, err] = FindOlderResource(rec, resid);
  if (err) return {503, err};
  if (std::string ds = res.StringByName("__datasource"); !ds.empty()) conf.datasourceid = ds;
  if (!checkVarByResConf(res.ValueByName("check"), rec)) return {};
  const wrapper::SuperValue block = res.ValueByName("$update");
  if (!block) return Fail(503, utils::Sprintf("对应的数据资源[%s], $update配置不完整", resid));
  conf.Read(block);
  const std::string insertifempty = block.StringByName("insertifempty");
  if (auto fieldtype = block.ValueByName("fieldtype"))
    conf.OnConvertSQLValueFunc = DateTimeConverter(fieldtype);
  // A table named by the request must be a plain name.
  if (conf.table.empty() && IsAdmittedTableName(request_table)) conf.table = request_table;

  if (batch == 1) {
    conf.data = rec.Req;
  } else {
    conf.data = rec.Req.ValueByName("data");
    if (!conf.data.IsObject()) conf.data = rec.Req;
  }
  conf.uptype = rec.QryAsInt("__type", 0);
  if (!insertifempty.empty()) {
    if (batch == 1) {
      conf.data.ValueByName("list").Range([&](std::string_view, const wrapper::SuperValue& item) {
        wrapper::SuperValue element = item;
        element.SetKeyInt("__uptype", element.IfOneOfFieldsIsEmpty(insertifempty) ? 2 : 1);
        return true;
      });
    } else {
      conf.uptype = conf.data.IfOneOfFieldsIsEmpty(insertifempty) ? 2 : 1;
    }
  }
  // The request's own "__update" obeys the update ignore list like its other members; the
  // block's members replace it (and are configuration, so they are not filtered).
  wrapper::SuperValue request_update = conf.data.ValueByName("__update");
  if (request_update.IsObject()) RemoveListedFields(request_update, conf.ignoreupdatefields);
  wrapper::SuperValue request_insert = conf.data.ValueByName("__insert");
  if (request_insert.IsObject()) RemoveListedFields(request_insert, conf.ignoreinsertfields);
  if (auto insert = block.ValueByName("insert")) conf.data.SetKeyValue("__insert", insert);
  if (auto update = block.ValueByName("update")) conf.data.SetKeyValue("__update", update);
  if (batch != 1) {
    CopyURLParams(rec, "data", conf.data);
    if (conf.uptype == 1 && MissingKeyValue(conf.data, conf.keyfields)) {
      return Fail(20000, kNoKeyValue);
    }
  }
  // A record that may be updated or deleted by its keys needs all of them: one without refuses
  // the request before any of it is written.
  if (LacksKeyValues(conf, batch == 1)) return Fail(20000, kNoKeyValue);
  OlderResult result = OnHttpDBCommUpdateEx(conf);
  if (result.err && !conf.err_sql.empty() && conf.tracesql == 1)
    rec.Resp.SetKeyString("errsql", conf.err_sql);
  return result;
}

OlderResult OnHttpDBCommUpdateEx(DBCommUpdateConf& conf) {
  plgnet::PlgHttpRec& rec = *conf.req;
  if (conf.datasourceid.empty()) conf.datasourceid = DefaultDataSourceID();
  if (conf.datasourceid.empty()) return Fail(503, "未指定数据源id(datasourceid)");
  std::string trace;  // outlives the mapper, whose handle appends to it
  const std::shared_ptr<PrjDBUtils::DAOHelper> dao = NewOlderDAO(rec, conf.datasourceid, conf.dbname);
  const DAOCloser closer{*dao};
  if (utils::Error err = dao->PrepareDBConn()) return {503, err};
  if (conf.tracesql == 1) {
    dao->DBConn->OnExecSQLFunc = [&trace](std::string& sql, const dbutils::SqlArgs&) {
      trace += sql + ";\r\n\r\n";
    };
  }
  dao->Updatetable = conf.table;
  dao->Keyfields = conf.keyfields;
  // The mapper's lists guard every statement it builds (upserts and batch elements too).
  dao->IngoreInsertFields = conf.ignoreinsertfields;
  dao->IngoreUpdateFields = conf.ignoreupdatefields;
  if (conf.trans) {
    if (utils::Error err = dao->DBConn->BeginTrans()) return {504, err};
  }
  if (conf.OnConvertSQLValueFunc) dao->OnConvertSQLValueFunc = conf.OnConvertSQLValueFunc;

  PrjDBUtils::SqlOutcome res;
  if (conf.batchupflag == 1) {
    res = dao->BatchUpdate(conf.data, "", conf.uptype, nullptr);
  } else if (conf.uptype == 2) {
    if (AnsweredFalse(AskAction(rec, kActWriteInsert, {MapperArg(dao)}))) return {};
    res = dao->InsertEx(conf.data, "", nullptr, nullptr);
  } else if (conf.uptype == 3) {
    if (AnsweredFalse(AskAction(rec, kActWriteDelete, {MapperArg(dao)}))) return {};
    if (!HasDeleteCondition(conf.data)) return Fail(20000, "缺少指定删除条件!!!");
    res = dao->Delete(conf.data, conf.keyfields, nullptr);
  } else if (conf.keyfields.empty()) {
    return Fail(20000, kNoKeyFields);
  } else if (conf.uptype == 1) {
    res = dao->UpdateEx(conf.data, conf.ignoreupdatefields, nullptr, nullptr);
  } else {
    res = dao->InsertOrUpdate(conf.data, "", "", nullptr, nullptr);
  }
  if (conf.trans) {
    // Any failure rolls the whole request back; a commit that fails has not written it and is
    // reported like a statement.
    if (utils::Error err = dao->DBConn->EndTrans(res.err); err && !res.err) res.err = err;
  }
  // A request value the table cannot take, or nothing to write: bad input, no SQL ran for it.
  if (res.refused) return {20000, res.err};
  if (res.err) {
    utils::AppLog()->WarnTypef("DB", "sql:%s, err:%s", res.sql, res.err.Text());
    conf.err_sql = res.sql;
    return {504, res.err};
  }
  if (res.count >= 1) {
    auto [answered, value] =
        AskAction(rec, kActAfterWrite, {MapperArg(dao), rec.ReqR ? rec.ReqR->target : "", conf.uptype});
    if (answered && utils::GetInt64Value(value, 0) == 1) return {};
  }
  rec.Resp.SetKeyInt("code", 0).SetKeyInt("upcnt", res.count);
  if (conf.tracesql == 1 && !trace.empty()) rec.Resp.SetKeyString("tracesql", trace);
  WriteOlderReply(rec);
  return {};
}

}  // namespace PrjHttpServ
