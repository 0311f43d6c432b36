// The older database plug-in's dispatch to the older engine, its action callback and its faces.
#include "db/data_source.h"
#include "dbservice/db_faces.h"
#include "dbservice/db_operation.h"
#include "dbservice/db_request_keys.h"
#include "dbservice/db_res_registry.h"
#include "dbservice/db_routes.h"
#include "dbservice/older/older_engine.h"
#include "dbservice/proj_db_helper_plug.h"
#include "foundation/registry/factory_vars.h"
#include "foundation/text/random.h"
#include "foundation/text/variant_convert.h"
#include "http/http_reply.h"

namespace db {

namespace {

using PrjHttpServ::DBOperation;

// Whole written values that stand for a new key or the current time.
void NewValueConverter(std::string&, utils::Variant& value) {
  const auto* text = value.Get<std::string>();
  if (text == nullptr) return;
  if (*text == "$rand_8_key$") {
    value = utils::RandKeyString(8);
  } else if (*text == "$newid$") {
    value = utils::RandKeyString(24);
  } else if (*text == "$now$") {
    value = utils::Time::Now();
  }
}

std::shared_ptr<PrjDBUtils::DAOHelper> MapperOf(std::span<const utils::Variant> args) {
  if (args.empty()) return nullptr;
  const auto* obj = args[0].Get<utils::ObjectRef>();
  const auto holder = obj ? std::dynamic_pointer_cast<PrjHttpServ::DAOHelperObject>(*obj) : nullptr;
  return holder ? holder->dao : nullptr;
}

}  // namespace

std::pair<bool, utils::Variant> ProjDBHelperPlug::OnAction(int code, std::span<const utils::Variant> args,
                                                           plgnet::PlgHttpRec& rec,
                                                           const std::string& resid) {
  switch (code) {
    case PrjHttpServ::kActResource: {
      if (!resid.empty()) return {true, PrjHttpServ::GetDBRes(resid)};
      const std::string name = args.empty() ? std::string() : utils::GetStrValue(args[0], "");
      return {true, PrjHttpServ::GetDBRes(GetSettings().res.dbres_prefix + name)};
    }
    case PrjHttpServ::kActMapper:
      if (auto dao = MapperOf(args)) {
        dao->OnRecUpSetValue = NewValueConverter;
        dao->MaxPackageBytes = GetSettings().res.reply_max_bytes;
      }
      return {true, {}};
    case PrjHttpServ::kActAfterWrite: {
      const auto dao = MapperOf(args);
      if (!OnAfterUpdateEvent || !dao) return {false, {}};
      return OnAfterUpdateEvent(*dao, rec, args.size() > 2 ? utils::GetInt32Value(args[2], 0) : 0);
    }
    case PrjHttpServ::kActVariable: {
      if (args.empty()) return {false, {}};
      const utils::VariantList rest(args.begin() + 1, args.end());
      return utils::InvokeFactoryVarFunc(args[0], utils::ObjectRef(shared_from_this()), rest);
    }
    default:
      return {false, {}};
  }
}

ProjDBHelperPlug::Dispatched ProjDBHelperPlug::OnHttpDBComm(const std::string& operation,
                                                            const std::string& resid,
                                                            plgnet::PlgHttpRec& rec) {
  rec.OnActionEx = [this, &rec, resid](int code, std::span<const utils::Variant> args) {
    return OnAction(code, args, rec, resid);
  };
  PrjHttpServ::DefaultDataSource(rec, GetSettings().default_datasourceid);
  PrjHttpServ::OlderResult r;
  bool handled = true;
  auto single = [&](int kind) {
    rec.Req.SetKeyInt("__type", kind);
    return PrjHttpServ::innerInvokeDBCommUpdateRes(rec, 0);
  };
  switch (PrjHttpServ::ChooseDBOperation(operation)) {
    case DBOperation::kList:
      r = PrjHttpServ::OnHttpDBCommQry(rec);
      break;
    case DBOperation::kUpdate:
      r = single(1);
      break;
    case DBOperation::kExUpdate:
      r = single(0);
      break;
    case DBOperation::kBatch:
      r = PrjHttpServ::innerInvokeDBCommUpdateRes(rec, 1);
      break;
    case DBOperation::kInsert:
      r = single(2);
      break;
    case DBOperation::kDelete:
      r = single(3);
      break;
    case DBOperation::kExec:
      r = PrjHttpServ::OnHttpDBCommExec(rec);
      break;
    case DBOperation::kGet:
      rec.Req.SetKeyString("__single", "data");
      r = PrjHttpServ::OnHttpDBCommQry(rec);
      break;
    case DBOperation::kNone:
      handled = false;
      break;
  }
  rec.OnActionEx = nullptr;
  return {handled, r.code, r.err};
}

plgnet::HttpFaceResult ProjDBHelperPlug::OnHttpIndex(plgnet::PlgHttpRec& rec) {
  const Settings s = GetSettings();
  if (s.res.allow_cross) PrjHttpUtils::AllowCrossAccessSet(rec.RespW);
  // The operation is the path's own, else the one after the name of a registered resource.
  const std::string path = rec.PlugPath;
  std::string operation = path, resid, name;
  if (PrjHttpServ::ChooseDBOperation(path) == DBOperation::kNone) {
    const std::string_view rest = std::string_view(path).substr(path.starts_with("/") ? 1 : 0);
    const size_t slash = rest.find('/');
    name = std::string(rest.substr(0, slash));
    if (std::string id = s.res.dbres_prefix + name;
        PrjHttpServ::DBResExists(id)) {
      resid = std::move(id);
      operation = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    }
  }
  if (!PrjHttpServ::ReadsOnly(PrjHttpServ::ChooseDBOperation(operation)) &&
      !PrjHttpServ::AdmitDBStateChange(rec, s.res.allow_cross)) {
    return {};
  }
  if (utils::Error err = rec.CheckDecodeBody()) return {{}, 400, std::move(err)};
  if (!resid.empty()) {
    rec.PlugPath = operation;
    rec.Req.SetKeyString("__resid", resid);
  }
  if (const Dispatched d = OnHttpDBComm(operation, resid, rec); d.handled) return {{}, d.code, d.err};
  rec.PlugPath = path;
  if (path.starts_with("/reload")) {
    PrjHttpServ::DBResCleanEx(PrjHttpServ::kResFromFile, PlugID());
    rec.ResponseJSONValues("code", 0, "n", ReloadDBRes().value);
  } else if (!resid.empty()) {
    // A registered resource with a mistyped operation ("/insert", "/upadte") must not read as done.
    return {{}, 20000, utils::Error::New(utils::Sprintf("不支持的操作[%s]", operation))};
  } else {
    // A name that is no registered resource (never configured, or refused when it loaded) is
    // answered as the routes answer it, not with an empty success.
    return {{}, 503, utils::Error::New(utils::Sprintf("无法找到对应的数据资源[%s]", name))};
  }
  return {};
}

plgnet::HttpFaceResult ProjDBHelperPlug::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const Settings s = GetSettings();
  PrjHttpServ::WriteDBSettingsPage(rec, s.res.allow_cross, s.default_datasourceid, s.api_prefix);
  return {};
}

plgnet::HttpFaceResult ProjDBHelperPlug::OnHttpDo(plgnet::PlgHttpRec& rec) {
  return PrjHttpServ::HttpDoExecSQL(rec, GetSettings().res.allow_cross);
}

}  // namespace db
