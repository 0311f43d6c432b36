#include "plugins/net/net/net_http_upload_plg.h"

#include "foundation/core/locked_field.h"
#include "http/route_mux.h"
#include "platform/http/error_reply.h"
#include "plugins/common/record_page.h"

namespace plgnet {

NetHttpUploadPlg::~NetHttpUploadPlg() { RemoveRoute(); }

std::vector<utils::KeySetting> NetHttpUploadPlg::Keys() {
  return {{std::string(kPatternKey), utils::SettingKind::kText}, {std::string(kRootKey), utils::SettingKind::kText}};
}

utils::Error NetHttpUploadPlg::ReloadConf(const wrapper::SuperValue& conf) {
  if (!conf) return {};
  std::unique_lock lock(mu_);
  const std::string old_pattern = pattern, old_home = home;
  utils::Error route_err;
  conf.CheckStrFunc(kPatternKey, [&](std::string_view route) {
    if (route == pattern) return;
    auto mux = gohttp::CheckDefaultHttpHandleMap();
    // A refused route leaves the current one in place.
    if ((route_err = mux->CheckRoute(std::string(route), route_owner_))) return;
    if (registered_) mux->UnRegisterHandleFunc(pattern, route_owner_);
    pattern = route;
    // The handler holds the plug-in weakly: a request that races the release finds it gone.
    const std::weak_ptr<NetHttpUploadPlg> self = std::dynamic_pointer_cast<NetHttpUploadPlg>(shared_from_this());
    route_err = mux->RegisterHandler(
        pattern,
        [self](platform::http::ResponseWriter& w, platform::http::Request& r) {
          const auto plug = self.lock();
          if (!plug || plug->IsRelease()) {
            platform::http::NotFound(w);
            return;
          }
          plugins::ServeUpload(w, r, plug->Settings());
        },
        route_owner_);  // stores files: state-changing
    registered_ = route_err.Ok();
    if (!registered_) pattern.clear();  // taken meanwhile: the next configuration tries again
  });
  conf.CheckStrFunc(kRootKey, [&](std::string_view root) {
    // What a killed earlier run left half received there goes before this run receives.
    if (root != home) plugins::RemoveStaleUploads(std::string(root));
    home = root;
  });
  // Said at configuration: a route without a root stores nothing, a missing root is made.
  if (!pattern.empty() && (pattern != old_pattern || home != old_home)) {
    const std::string route = pattern, root = home;
    lock.unlock();
    plugins::LogRootNote(GetPlugID(), route, root);
  }
  return route_err;
}

utils::Result<utils::Variant> NetHttpUploadPlg::OnObjectNotify(const utils::Variant&, int code,
                                                               const utils::Variant& data) {
  return plugins::HandleNotify(
      code, data, [&](const wrapper::SuperValue& c) { return ReloadConf(c); }, [&] { Close(); });
}

utils::Error NetHttpUploadPlg::Close() {
  RemoveRoute();
  return PlgBase::Close();
}

plugins::UploadSettings NetHttpUploadPlg::Settings() const {
  std::lock_guard lock(mu_);
  plugins::UploadSettings s;
  s.root = home;
  s.max_size = max_size;
  s.def_existsflag = def_existsflag;
  s.log_type = GetPlugID();
  return s;
}

plgnet::HttpFaceResult NetHttpUploadPlg::OnHttpStatus(PlgHttpRec& rec) {
  wrapper::SuperValue record = wrapper::SuperValue::NewObject();
  std::string root;
  {
    std::lock_guard lock(mu_);
    record.SetKeyString("pattern", pattern);
    record.SetKeyString("root", home);
    record.SetKeyBool("registered", registered_);
    root = home;
  }
  if (const std::string note = plugins::RootNote(root); !note.empty()) record.SetKeyString("note", note);
  plugins::WriteRecordPage(rec, record);
  return {};
}

void NetHttpUploadPlg::RemoveRoute() {
  std::lock_guard lock(mu_);
  if (registered_) gohttp::UnHandle(pattern, route_owner_);
  registered_ = false;
}

}  // namespace plgnet
