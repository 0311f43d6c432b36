#include "plugins/net/net/net_http_file_svr_plugin.h"

#include <memory>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "foundation/text/variant_convert.h"
#include "http/route_mux.h"
#include "plugins/common/record_page.h"
#include "plugins/net/file_route.h"

namespace plgnet {
namespace {

// Sets field to the non-empty text at key when it differs; true when it changed.
bool TakeText(const wrapper::SuperValue& conf, std::string_view key, std::string& field) {
  bool changed = false;
  conf.CheckStrFunc(key, [&](std::string_view v) {
    changed = v != field;
    if (changed) field = v;
  });
  return changed;
}

}  // namespace

std::vector<utils::KeySetting> NetHttpFileSvrPlugin::Keys() {
  return {{std::string(kPatternKey), utils::SettingKind::kText}, {std::string(kPathKey), utils::SettingKind::kText}, {std::string(kListTypeKey), utils::SettingKind::kText}, {std::string(kListFilesKey), utils::SettingKind::kBool}};
}

NetHttpFileSvrPlugin::~NetHttpFileSvrPlugin() { RemoveRoute(); }

utils::Error NetHttpFileSvrPlugin::ReloadConf(const wrapper::SuperValue& conf) {
  if (!conf) return {};
  std::lock_guard lock(mu_);
  std::string next_pattern = pattern, next_path = path, next_listtype = listtype;
  bool next_listfiles = listfiles;
  bool changed = TakeText(conf, kPatternKey, next_pattern);
  changed |= TakeText(conf, kPathKey, next_path);
  changed |= TakeText(conf, kListTypeKey, next_listtype);
  conf.CheckStrFunc(kListFilesKey, [&](std::string_view v) {
    const bool on = utils::IsTruthWord(v);
    changed |= on != next_listfiles;
    next_listfiles = on;
  });
  if (!changed) return {};
  const auto mux = gohttp::CheckDefaultHttpHandleMap();
  // A refused route leaves the current one and its settings in place.
  if (!next_pattern.empty() && !(registered_ && next_pattern == pattern)) {
    if (utils::Error err = mux->CheckRoute(next_pattern, route_owner_)) return err;
  }

  if (registered_) mux->UnRegisterHandleFunc(pattern, route_owner_);
  registered_ = false;
  pattern = std::move(next_pattern);
  path = std::move(next_path);
  listtype = std::move(next_listtype);
  listfiles = next_listfiles;
  if (pattern.empty()) return {};
  if (listtype.empty()) listtype = "html";
  const int type = utils::CompareIgnoreCase(listtype, "json") == 0 ? httpfs::kListJson : httpfs::kListHtml;
  // Without a directory of its own the route serves nothing: never the host's working directory.
  auto handler = std::make_shared<const httpfs::FileHandler>(path.empty() ? nullptr : httpfs::NewDirFileSystem(path),
                                                             type, listfiles);
  utils::AppLog()->InfoTypef(GetPlugID(), "pattern:[%s], path:[%s], listtype:%s, listfiles:%s", pattern, path,
                             listtype, listfiles ? "true" : "false");
  if (path.empty()) utils::AppLog()->WarnTypef(GetPlugID(), "pattern:[%s], %s", pattern, plugins::kNoPathNote);
  utils::Error err =
      mux->RegisterHandler(pattern, plugins::FileRouteHandler(pattern, std::move(handler)), route_owner_,
                           platform::http::RouteClass::kReadOnly);
  registered_ = err.Ok();
  if (!registered_) pattern.clear();  // taken meanwhile: the next configuration tries again
  return err;
}

plgnet::HttpFaceResult NetHttpFileSvrPlugin::OnHttpStatus(PlgHttpRec& rec) {
  wrapper::SuperValue record = wrapper::SuperValue::NewObject();
  {
    std::lock_guard lock(mu_);
    record.SetKeyString("pattern", pattern);
    record.SetKeyString("path", path);
    if (path.empty()) record.SetKeyString("note", plugins::kNoPathNote);
    record.SetKeyString("listtype", listtype);
    record.SetKeyBool("listfiles", listfiles);
    record.SetKeyBool("registered", registered_);
  }
  plugins::WriteRecordPage(rec, record);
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

std::string NetHttpFileSvrPlugin::Pattern() const { return utils::ReadLocked(mu_, pattern); }

void NetHttpFileSvrPlugin::RemoveRoute() {
  std::lock_guard lock(mu_);
  if (registered_) gohttp::UnHandle(pattern, route_owner_);
  registered_ = false;
}

}  // namespace plgnet
