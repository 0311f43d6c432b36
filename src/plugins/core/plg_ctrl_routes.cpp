#include "plugins/core/plg_ctrl_routes.h"

#include <algorithm>
#include <ctime>

#include "foundation/core/utf8.h"
#include "foundation/text/json_builder.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/app_identity.h"
#include "host/facts/build_info.h"
#include "host/placeholders/uptime_ticker.h"
#include "host/plugs/plug_change_log.h"
#include "host/plugs/plug_config_file.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/plug_registry.h"
#include "host/plugs/plugs_reload_report.h"
#include "host/plugs/startup_plugs.h"
#include "http/http_faces.h"
#include "http/http_reply.h"
#include "http/masked_reply.h"
#include "http/route_mux.h"
#include "http/table_page.h"
#include "platform/http/error_reply.h"
#include "platform/http/state_change.h"
#include "plugins/core/control_route.h"
#include "plugins/core/stop_after_reply.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/pool/default_workers.h"
#include "runtime/timers/cron.h"

namespace plgnet {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

constexpr char kChangedCaptions[] =
    R"({"id":"id","type":"type","err":"err","warn":"warn","t":"time","conf":"conf"})";
constexpr char kChangedColumns[] =
    R"([{"id":"id","width":"150px"},{"id":"t","width":"180px"},{"id":"err","width":"180px"},)"
    R"({"id":"warn","width":"300px"},{"id":"conf","width":"500px"}])";
constexpr const char* kRemovedOnClose[] = {"/plug/",       "/sys/cmd", "/sys/reload",
                                           "/plug/status", "/plug/do", "/plug/changed"};

// A request record with its body taken as the route says (ok false: refused and answered),
// closed on every way out of the handler.
struct RecScope {
  RecScope(ResponseWriter& w, Request& r, ControlBody use)
      : rec(NewPlgHttpRec(&w, &r)), ok(TakeControlBody(*rec, use)) {}
  ~RecScope() { rec->Close(); }
  std::unique_ptr<PlgHttpRec> rec;
  const bool ok;
};

// Calls the face Face of obj when it has one and applies the result; whether it had one. A face
// that changes state (or any face, with action_changes_state) is called only for a request that
// platform::http::AdmitStateChange lets through; it answered the others.
template <class Face>
bool CallFace(const utils::ObjectRef& obj, PlgHttpRec& rec, HttpFaceResult (Face::*op)(PlgHttpRec&),
              bool action_changes_state = false) {
  Face* face = utils::As<Face>(obj);
  if (face == nullptr) return false;
  if ((action_changes_state || ChangesState(*face)) &&
      !platform::http::AdmitStateChange(*rec.ReqR, *rec.RespW)) {
    return true;
  }
  ApplyHttpFaceResult(rec, (face->*op)(rec));
  return true;
}

void ServePlugPath(ResponseWriter& w, Request& r) {
  RecScope scope(w, r, ControlBody::kOptional);
  if (!scope.ok) return;
  PlgHttpRec& rec = *scope.rec;
  std::string rest = r.path;
  if (rest.starts_with("/plug/")) rest.erase(0, 6);
  if (rest.empty()) return platform::http::Error(w, utils::Sprintf("invalid url(%s)!", rest), 503);
  const size_t slash = rest.find('/');
  const std::string id = rest.substr(0, slash);
  const utils::ObjectRef obj = plgbase::FindPluginByID(id);
  if (!obj) return platform::http::Error(w, utils::Sprintf("plug:%s not found!", id), 404);
  rec.PlugPath = slash == std::string::npos ? std::string() : rest.substr(slash);
  std::string action;
  if (rec.PlugPath.size() > 1) {
    rec.UriAction = rec.PlugPath.substr(1, rec.PlugPath.find('/', 1) - 1);
    action = utils::ToLower(rec.UriAction);
    if (action == "do" && CallFace(obj, rec, &IHttpDo::OnHttpDo)) return;
    if (action == "status" && CallFace(obj, rec, &IHttpStatus::OnHttpStatus)) return;
    if (action == "reload" && CallFace(obj, rec, &IHttpReload::OnHttpReload)) return;
  }
  if (!CallFace(obj, rec, &IHttpIndex::OnHttpIndex, action == "reload")) {
    platform::http::Error(w, utils::Sprintf("plug:%s not support IHttpIndex", id), 503);
  }
}

// Whether a /plug/<id>/<action>... path asks for the status page.
bool IsStatusPath(std::string_view path) {
  const size_t id_end = path.find('/', 6);
  if (id_end == std::string_view::npos) return false;
  const std::string_view action = path.substr(id_end + 1, path.find('/', id_end + 1) - id_end - 1);
  return utils::ToLower(action) == "status";
}

// Status pages show what plug-ins keep (URLs, dial failures), masked on the way out.
void OnHttPlugService(ResponseWriter& w, Request& r) {
  if (!IsStatusPath(r.path)) return ServePlugPath(w, r);
  PrjHttpUtils::MaskedReply masked(w);
  ServePlugPath(masked, r);
}

// The plug-in named by "id" through its face Face; 503 when there is none or it lacks it.
template <class Face>
void OneFace(ResponseWriter& w, PlgHttpRec& rec, const std::string& id,
             HttpFaceResult (Face::*op)(PlgHttpRec&), const char* face_name) {
  const utils::ObjectRef obj = id.empty() ? nullptr : plgbase::FindPluginByID(id);
  if (!obj) return platform::http::Error(w, utils::Sprintf("plug:%s not found!", id), 503);
  if (!CallFace(obj, rec, op))
    platform::http::Error(w, utils::Sprintf("plug:%s not support %s", id, face_name), 503);
}

void OnHttPlugStatus(ResponseWriter& w, Request& r) {
  PrjHttpUtils::MaskedReply masked(w);
  RecScope scope(masked, r, ControlBody::kOptional);
  if (!scope.ok) return;
  const std::string id = scope.rec->QryAsStringEx("id", "", false);
  if (!id.empty()) return OneFace(w, *scope.rec, id, &IHttpStatus::OnHttpStatus, "IHttpStatus");
  // The host's own status: compact JSON as the whole body, without envelope, as a text page.
  PrjHttpUtils::ResponseBodyText(
      &w, utils::BuildJSONString("runsecs", PrjHttpUtils::RunSecs(), "buildtime", plgbase::BuildTime(),
                                 "uuid", PrjConf::AppUUID(), "addr", r.remote_addr, "timeunixsecs",
                                 static_cast<int64_t>(std::time(nullptr))));
}

void OnHttPlugDo(ResponseWriter& w, Request& r) {
  RecScope scope(w, r, ControlBody::kOptional);
  if (!scope.ok) return;
  OneFace(w, *scope.rec, scope.rec->QryAsStringEx("id", "", false), &IHttpDo::OnHttpDo, "IHttpDo");
}

void OnWorkersStatus(ResponseWriter& w, Request& r) {
  const utils::MultiGroupTaskRef workers = utils::MustDefaultWorkers();
  const std::string& id = r.query.Get("id");
  PrjHttpUtils::ResponseBodyText(&w, id.empty() ? workers->StatusString() : workers->GroupStatus(id));
}

void OnCronStatus(ResponseWriter& w, Request&) {
  PrjHttpUtils::ResponseBodyText(&w, utils::MustDefaultCron()->StatusString());
}

void OnHttPlugChanged(ResponseWriter& w, Request& r) {
  RecScope scope(w, r, ControlBody::kOptional);
  if (!scope.ok) return;
  wrapper::SuperValue rows = wrapper::SuperValue::NewArray();
  plgbase::GetPlgChangedData(rows, scope.rec->QryAsStringEx("id", "", false));
  PrjHttpUtils::JSON2TableEx(w, kChangedCaptions, rows.AsJSONBytes(true),
                             wrapper::NewSVFromBuf(kChangedColumns).value);
}

void LoadRequestItems(ResponseWriter& w, Request& r) {
  RecScope scope(w, r, ControlBody::kRequired);
  if (!scope.ok) return;
  PlgHttpRec& rec = *scope.rec;
  const plgbase::PlugLoadResult result =
      plgbase::ReloadPlgFromJSON(rec.Req, plgbase::ItemSource{plgbase::ItemOrigin::kSysCmd, nullptr});
  if (result.err) {
    rec.ResponseJSONValues("code", -1, "errcode", result.code, "msg", result.err.Text());
  } else if (!result.obj) {
    rec.ResponseJSONValues("code", 0);
  }
  // A created or configured plug-in: an empty 200 reply.
}

// Reloads the configuration file, then plugs/ (the host's "/plug/reload" callback, in this
// thread), and answers with every load that failed: {"code":0}, or the first failure's text as
// "msg" and each failure in "fails" ({"file","id","err"}; "id" empty for a file not loaded);
// and, when the configuration check warned, "warns" ({"id","warn"}) beside "code".
void ReloadFiles(ResponseWriter& w, Request& r, const std::weak_ptr<utils::Object>& service) {
  RecScope scope(w, r, ControlBody::kNone);
  PlgHttpRec& rec = *scope.rec;
  std::vector<plgbase::LoadFailure> failures;
  plgbase::LoadFailure config;
  // The file and plugs/ in one round: a file loader in plugs/ does not load the file again.
  const plgbase::ConfigLoadRound round;
  if (plgbase::CheckReloadPlugFromJSONFile(&config)) failures.push_back(std::move(config));
  if (!utils::CheckDefaultSubscribeCenter()) throw utils::Panic("DefaultSubscribeCenter创建失败!!!");
  utils::Variant sender;
  if (const auto live = service.lock()) sender = utils::Variant(live);
  const auto report = std::make_shared<plgbase::PlugsReloadReport>();
  const int taken = utils::DefaultSubscribeCenter()->DispatchData("/plug/reload", sender, "reload",
                                                                  utils::Variant(utils::ObjectRef(report)));
  // The hub lets one reload walk the channel at a time; this one found it busy.
  if (taken < 0)
    failures.push_back({plgbase::kPlugsDir, "", "another reload is loading the directory: not loaded again"});
  for (plgbase::LoadFailure& failure : report->Take()) failures.push_back(std::move(failure));
  // What the configuration check warned about ({"id","warn"}), so that a reload that loaded
  // everything still says what it did not take as written.
  const auto warnings = plgbase::SettleRoundChecks();
  const auto add_warnings = [&] {
    if (warnings.empty()) return;
    wrapper::SuperValue warns = rec.Resp.ForceArrayByPath("warns");
    for (const auto& [id, text] : warnings) warns.AppendObject().SetKeyString("id", id).SetKeyString("warn", text);
  };
  if (failures.empty() && warnings.empty()) return rec.ResponseJSONValues("code", 0);
  if (failures.empty()) {
    rec.SetValues("code", 0);
    add_warnings();
    return rec.ResponseJSONValues();
  }
  rec.SetValues("code", -1, "errcode", 503, "msg", failures.front().err);
  wrapper::SuperValue list = rec.Resp.ForceArrayByPath("fails");
  for (const plgbase::LoadFailure& failure : failures) {
    list.AppendObject()
        .SetKeyString("file", failure.file)
        .SetKeyString("id", failure.id)
        .SetKeyString("err", failure.err);
  }
  add_warnings();
  rec.ResponseJSONValues();
}

// The loads may release the service that serves this request: it is answered before it stops.
void OnHttpCmd(ResponseWriter& w, Request& r) {
  StopAfterReply answer;
  LoadRequestItems(answer.Reply(), r);
  answer.Send(w);
}

void OnHttpReload(ResponseWriter& w, Request& r, const std::weak_ptr<utils::Object>& service) {
  StopAfterReply answer;
  ReloadFiles(answer.Reply(), r, service);
  answer.Send(w);
}

}  // namespace

std::vector<std::string> RegisterPlgCtrlRoutes(std::weak_ptr<utils::Object> service,
                                               const gohttp::RouteOwner& owner) {
  const auto mux = gohttp::CheckDefaultHttpHandleMap();
  std::vector<std::string> removable;
  using platform::http::RouteClass;
  // The state-changing routes take only POST; "/plug/" and "/plug/do" reach plug-ins' faces,
  // each of which says whether it changes state.
  // A POST-only route admits its requests itself (platform::http::StateChanging): a GET of it
  // is answered 405, never served.
  const auto handle = [&](const std::string& route, RouteClass cls, platform::http::Handler handler) {
    const bool post_only = cls == RouteClass::kStateChanging;
    if (post_only) cls = RouteClass::kDecidesPerRequest;
    if (mux->RegisterHandler(route, ControlRoute(std::move(handler), post_only), owner, cls))
      return;  // another service holds it
    if (std::find(std::begin(kRemovedOnClose), std::end(kRemovedOnClose), route) !=
        std::end(kRemovedOnClose)) {
      removable.push_back(route);
    }
  };
  handle("/plug/", RouteClass::kDecidesPerRequest, OnHttPlugService);
  handle("/sys/cmd", RouteClass::kStateChanging, OnHttpCmd);
  handle("/sys/reload", RouteClass::kStateChanging,
         [service](ResponseWriter& w, Request& r) { OnHttpReload(w, r, service); });
  handle("/plug/status", RouteClass::kReadOnly, OnHttPlugStatus);
  handle("/plug/status/workers", RouteClass::kReadOnly, OnWorkersStatus);
  handle("/plug/status/cron", RouteClass::kReadOnly, OnCronStatus);
  handle("/plug/do", RouteClass::kDecidesPerRequest, OnHttPlugDo);
  handle("/plug/changed", RouteClass::kReadOnly, OnHttPlugChanged);
  return removable;
}

void UnRegisterPlgCtrlRoutes(const std::vector<std::string>& routes, const gohttp::RouteOwner& owner) {
  for (const std::string& route : routes) gohttp::UnHandle(route, owner);
}

}  // namespace plgnet
