#include "plugins/net/net_http_file_svr_plugin.h"

#include <memory>

#include "foundation/logger.h"
#include "foundation/strings.h"
#include "foundation/variant_convert.h"
#include "plugins/net/file_route.h"
#include "http/route_mux.h"
#include "http/http_reply.h"

namespace plgnet {
namespace {

// Sets field to the non-empty text at key when it differs; true when it changed.
bool TakeText(const wrapper::SuperValue& conf, const char* key, std::string& field) {
  bool changed = false;
  conf.CheckStrFunc(key, [&](std::string_view v) {
    changed = v != field;
    if (changed) field = v;
  });
  return changed;
}

}  // namespace

NetHttpFileSvrPlugin::~NetHttpFileSvrPlugin() { RemoveRoute(); }

utils::Error NetHttpFileSvrPlugin::ReloadConf(const wrapper::SuperValue& conf) {
  if (!conf) return {};
  std::lock_guard lock(mu_);
  const std::string old = pattern;
  bool changed = TakeText(conf, "pattern", pattern);
  changed |= TakeText(conf, "path", path);
  changed |= TakeText(conf, "listtype", listtype);
  conf.CheckStrFunc("listfiles", [&](std::string_view v) {
    const bool on = utils::IsTruthWord(v);
    changed |= on != listfiles;
    listfiles = on;
  });
  if (!changed) return {};

  if (registered_) gohttp::UnHandle(old);
  registered_ = false;
  if (pattern.empty()) return {};
  if (listtype.empty()) listtype = "html";
  const int type = utils::CompareIgnoreCase(listtype, "json") == 0 ? httpfs::kListJson : httpfs::kListHtml;
  const bool cross = allowcross;
  auto handler = std::make_shared<const httpfs::FileHandler>(
      httpfs::NewDirFileSystem(path), type, listfiles, [cross](platform::http::ResponseWriter& w, auto&) {
        if (cross) PrjHttpUtils::AllowCrossAccessSet(&w);
        return true;
      });
  utils::AppLog()->InfoTypef(GetPlugID(), "pattern:[%s], path:[%s], listtype:%s, listfiles:%s", pattern, path,
                             listtype, listfiles ? "true" : "false");
  registered_ = gohttp::CheckDefaultHttpHandleMap()->RegisterHandler(
      pattern, plugins::FileRouteHandler(pattern, std::move(handler)));
  return {};
}

utils::Result<utils::Variant> NetHttpFileSvrPlugin::OnObjectNotify(const utils::Variant&, int code,
                                                                   const utils::Variant& data) {
  return plugins::HandleNotify(
      code, data, [&](const wrapper::SuperValue& c) { return ReloadConf(c); }, [&] { Close(); });
}

utils::Error NetHttpFileSvrPlugin::Close() {
  RemoveRoute();
  return PlgBase::Close();
}

std::string NetHttpFileSvrPlugin::Pattern() const {
  std::lock_guard lock(mu_);
  return pattern;
}

void NetHttpFileSvrPlugin::RemoveRoute() {
  std::lock_guard lock(mu_);
  if (registered_) gohttp::UnHandle(pattern);
  registered_ = false;
}

}  // namespace plgnet
