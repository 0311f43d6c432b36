// The routes of the database resource plug-in: "<base><resource id>/<operation>" and the
// resource reload route.
#include "dbservice/db_operation.h"
#include "dbservice/db_request_keys.h"
#include "dbservice/db_routes.h"
#include "dbservice/plg_db/plg_db_base.h"
#include "dbservice/plg_db/plg_db_engine.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "runtime/core/debug_mode.h"

namespace plgdb {

namespace {

using PrjHttpServ::DBOperation;

// Whether pages of other origins may use the routes (they also get the CORS headers).
bool AllowsCrossAccess(const PlgDBBase::Settings& s) {
  return plgnet::ReplyAllowCross() || s.res.allow_cross;
}

// The keys every operation reads (and removes from the body); false when there is no resource id.
bool FillCommon(PlgDBParamBase& p, PlgDBRequest& req) {
  p.HttpReq = &req;
  p.DataSourceid = req.QryAsStringEx("__datasource", "", true);
  p.DBName = req.QryAsStringEx("__dbname", "", true);
  p.ResID = req.QryAsStringEx("__resid", "", true);
  p.Req = req.Req;
  p.Resp = req.Resp;
  return !p.ResID.empty();
}

PlgDBBase::CodeErr NoResID(const std::string& id) {
  return {kCodeMissingValue, utils::Error::New(utils::Sprintf("请指定资源ID(resid)[%s]", id))};
}

// The record of a write: the body's "data", else the body, with the URL's "data.<name>".
wrapper::SuperValue WriteData(PlgDBRequest& req) {
  wrapper::SuperValue data = req.Req.ValueByName("data");
  if (!data) data = req.Req;
  PrjHttpServ::CopyURLParams(req, "data", data);
  return data;
}

}  // namespace

void PlgDBBase::OnHttpDBHandler(platform::http::ResponseWriter& w, platform::http::Request& r) {
  const Settings s = GetSettings();
  utils::RunWithPanicHandlerWithDebugString(
      [&] {
        PlgDBRequest req(&w, &r);
        req.EncodeJSONEscape = plgnet::ReplyJSONEscape() && !utils::InDebugMode();
        const PrjHttpServ::DBRouteSettings route{s.api_dbhandler, AllowsCrossAccess(s),
                                                 s.Default_datasourceid, kCodeMissingValue, "请指定资源ID"};
        std::string operation;
        if (!PrjHttpServ::BeginDBRouteRequest(req, route, operation)) return;
        if (OnBeforeRequestFunc) OnBeforeRequestFunc(req);
        const CodeErr result = RunOperation(operation, req);
        if (!PrjHttpServ::SetErrorEnvelope(req, result.code, result.err)) req.Resp.SetKeyInt("code", 0);
        req.CheckResponseAsJson();
      },
      utils::Sprintf("%s-%s-dbhandler", GetPlugID(), s.api_dbhandler));
}

PlgDBBase::CodeErr PlgDBBase::RunOperation(const std::string& operation, PlgDBRequest& req) {
  const DBOperation op = PrjHttpServ::ChooseDBOperation(operation);
  switch (op) {
    case DBOperation::kList: {
      PlgDBQryParam p;
      if (!FillCommon(p, req)) return NoResID(p.ResID);
      p.Args = req.Req.ForceByPath("args");
      PrjHttpServ::CopyURLParams(req, "args", p.Args);
      p.SingleName = PrjHttpServ::SingleKeyName(req.QryAsStringEx("__single", "", true));
      if (utils::Error err = PrjHttpServ::CheckSingleKeyDepth(p.SingleName)) return {kCodeMissingValue, err};
      return DBResQryList(p);
    }
    case DBOperation::kExec: {
      PlgDBExecParam p;
      if (!FillCommon(p, req)) return NoResID(p.ResID);
      p.Args = req.Req.ValueByName("args");
      if (!p.Args) p.Args = req.Req;
      PrjHttpServ::CopyURLParams(req, "args", p.Args);
      return DBResExec(p);
    }
    case DBOperation::kGet:  // the older engine's
    case DBOperation::kNone:
      // A mistyped operation ("/insert", "/upadte") must not read as done.
      return {kCodeMissingValue, utils::Error::New(utils::Sprintf("不支持的操作[%s]", operation))};
    default:
      break;
  }
  PlgDBUpdateParam p;
  if (!FillCommon(p, req)) return NoResID(p.ResID);
  p.Data = WriteData(req);
  switch (op) {
    case DBOperation::kUpdate:
      return DBResUpdateOne(p);
    case DBOperation::kExUpdate:
      return DBResExUpdateOne(p);
    case DBOperation::kBatch:
      return DBResBatchUpdate(p);
    case DBOperation::kInsert:
      return DBResInsertOne(p);
    default:
      return DBResDelOne(p);
  }
}

void PlgDBBase::OnHttpResReloadHandler(platform::http::ResponseWriter& w, platform::http::Request& r) {
  const Settings s = GetSettings();
  PlgDBRequest req(&w, &r);
  if (!PrjHttpServ::AdmitDBStateChange(req, AllowsCrossAccess(s))) return;
  req.EncodeJSONEscape = plgnet::ReplyJSONEscape();
  req.Resp = PrjHttpServ::DownloadAndRegister(s.res, GetPlugID());
  req.ResponseAsJSON();
}

}  // namespace plgdb
