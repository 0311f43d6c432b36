#include "plugins/net/proj_cmd_http_file_upload.h"

#include <map>
#include <mutex>

#include "foundation/variant/sprintf.h"
#include "http/route_mux.h"
#include "platform/http/error_reply.h"

namespace net {
namespace {

struct uploadFileConf {
  int64_t max_size = 10485760;
  std::string root;
  int def_existsflag = 1;
  uint32_t plugin = 0;  // the owner's object number; 0 for none
};

// Every upload configuration by id.
struct UploadConfs {
  std::mutex mu;
  std::map<std::string, uploadFileConf> confs;
};

UploadConfs& Confs() {
  static UploadConfs confs;
  return confs;
}

void OnUpload(platform::http::ResponseWriter& w, platform::http::Request& r) {
  const std::string& id = r.query.Get("id");
  if (id.empty()) {
    platform::http::Error(w, "503 id is empty!!!", 503);
    return;
  }
  const std::optional<plugins::UploadSettings> settings = FindUploadConf(id);
  if (!settings) {
    platform::http::Error(w, "404 not found!", 404);
    return;
  }
  plugins::ServeUpload(w, r, *settings);
}

// The route's registration, made once; its error on every configuration when it was refused.
const utils::Error& UploadRouteError() {
  static const utils::Error err = gohttp::CheckDefaultHttpHandleMap()->RegisterHandler(
      kUploadRoute, OnUpload, gohttp::RouteOwner::ForControlRoutes());
  return err;
}

}  // namespace

std::optional<plugins::UploadSettings> FindUploadConf(const std::string& id) {
  UploadConfs& all = Confs();
  std::lock_guard lock(all.mu);
  const auto it = all.confs.find(id);
  if (it == all.confs.end()) return std::nullopt;
  plugins::UploadSettings s;
  s.root = it->second.root;
  s.max_size = it->second.max_size;
  s.def_existsflag = it->second.def_existsflag;
  s.expand_names = true;
  s.copy_field = true;
  return s;
}

utils::Error ProjCmdHttpFileUpload::ReloadConf(const wrapper::SuperValue& conf) {
  if (const utils::Error& err = UploadRouteError()) return err;

  UploadConfs& all = Confs();
  std::scoped_lock lock(mu_, all.mu);
  if (conf) {
    conf.CheckStrFunc("id", [&](std::string_view id) {
      if (id == resid) return;
      if (const auto old = all.confs.find(resid); old != all.confs.end() && old->second.plugin == owner_) {
        all.confs.erase(old);
      }
      resid = id;
    });
  }
  if (resid.empty()) return utils::Error::New("请指定ID");
  uploadFileConf& mine = all.confs[resid];
  if (mine.plugin == 0) mine.plugin = owner_;
  if (mine.plugin != owner_) return utils::Error::New(utils::Sprintf("资源ID:%s已经被其他插件注册", resid));
  if (conf) {
    conf.CheckStrFunc("root", [&](std::string_view root) {
      // What a killed earlier run left half received there goes before this run receives.
      if (root != mine.root) plugins::RemoveStaleUploads(std::string(root));
      mine.root = root;
    });
  }
  return {};
}

utils::Result<utils::Variant> ProjCmdHttpFileUpload::OnObjectNotify(const utils::Variant&, int code,
                                                                    const utils::Variant& data) {
  return plugins::HandleNotify(code, data, [&](const wrapper::SuperValue& c) { return ReloadConf(c); }, {});
}

}  // namespace net
