#include "dbservice/db_routes.h"

#include "dbservice/db_operation.h"
#include "dbservice/db_request_keys.h"
#include "foundation/text/secret_text.h"
#include "http/http_reply.h"
#include "http/route_mux.h"
#include "platform/http/response_recorder.h"
#include "platform/http/state_change.h"

namespace PrjHttpServ {

namespace {

const char kReloadRoute[] = "sys/res/reload";

}  // namespace

utils::Error CheckDBRoutes(const std::string& base, const gohttp::RouteOwner& owner) {
  const auto mux = gohttp::CheckDefaultHttpHandleMap();
  if (utils::Error err = mux->CheckRoute(base + kReloadRoute, owner)) return err;
  return mux->CheckRoute(base, owner);
}

utils::Error RegisterDBRoutes(const std::string& base, platform::http::Handler main, platform::http::Handler reload,
                              const gohttp::RouteOwner& owner) {
  const auto mux = gohttp::CheckDefaultHttpHandleMap();
  using platform::http::RouteClass;
  if (utils::Error err = mux->RegisterHandler(base + kReloadRoute, std::move(reload), owner,
                                              RouteClass::kDecidesPerRequest)) {
    return err;
  }
  if (utils::Error err = mux->RegisterHandler(base, std::move(main), owner, RouteClass::kDecidesPerRequest)) {
    mux->UnRegisterHandleFunc(base + kReloadRoute, owner);
    return err;
  }
  return {};
}

void UnRegisterDBRoutes(const std::string& base, const gohttp::RouteOwner& owner) {
  gohttp::UnHandle(base, owner);
  gohttp::UnHandle(base + kReloadRoute, owner);
}

bool DecodeBodyOrRefuse(PrjHttpUtils::HttpRec& rec) {
  const utils::Error err = rec.CheckDecodeBody();
  if (!err) return true;
  if (rec.RespW != nullptr) rec.RespW->WriteHeader(400);
  rec.ResponseJSONValues("code", -1, "errcode", 400, "msg", err.Text());
  return false;
}

bool AdmitDBStateChange(PrjHttpUtils::HttpRec& rec, bool allow_cross) {
  if (allow_cross || rec.ReqR == nullptr) return true;
  if (rec.RespW != nullptr) return platform::http::AdmitFromSameOrigin(*rec.ReqR, *rec.RespW);
  platform::http::ResponseRecorder unanswered;  // a record without a writer answers nothing
  return platform::http::AdmitFromSameOrigin(*rec.ReqR, unanswered);
}

bool BeginDBRouteRequest(PrjHttpUtils::HttpRec& rec, const DBRouteSettings& s, std::string& operation) {
  if (s.allow_cross) PrjHttpUtils::AllowCrossAccessSet(rec.RespW);
  if (rec.ReqR->method == "OPTIONS") {
    rec.ResponseJSONValues("code", 0);
    return false;
  }
  auto [resid, op] = CutResourcePath(rec.ReqR->path, s.base);
  if (resid.empty()) {
    rec.ResponseJSONValues("code", -1, "errcode", s.no_resid_code, "msg", s.no_resid_msg);
    return false;
  }
  if (!ReadsOnly(ChooseDBOperation(op)) && !AdmitDBStateChange(rec, s.allow_cross)) return false;
  if (!DecodeBodyOrRefuse(rec)) return false;
  rec.Req.SetKeyString("__resid", resid);
  DefaultDataSource(rec, s.default_datasource);
  operation = std::move(op);
  return true;
}

bool SetErrorEnvelope(PrjHttpUtils::HttpRec& rec, int code, const utils::Error& err) {
  if (!err) return false;
  rec.Resp.SetKeyInt("code", -1);
  if (code != 0) rec.Resp.SetKeyInt("errcode", code);
  rec.Resp.SetKeyString("msg", utils::MaskSecretText(err.Text()));  // a driver's text may quote a DSN
  return true;
}

}  // namespace PrjHttpServ
