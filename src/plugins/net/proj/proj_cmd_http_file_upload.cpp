#include "plugins/net/proj/proj_cmd_http_file_upload.h"

#include <map>
#include <mutex>

#include "foundation/variant/sprintf.h"
#include "http/route_mux.h"
#include "platform/http/error_reply.h"
#include "plugins/common/record_page.h"

namespace net {
namespace {

struct uploadFileConf {
  int64_t max_size = 10485760;
  std::string root;
  int def_existsflag = 1;
  uint32_t plugin = 0;  // the owner's object number; 0 for none
  std::string owner_id;  // the owner's plug-in id, the log type of its uploads' failures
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

std::string RouteOf(const std::string& id) { return utils::Sprintf("%s?id=%s", kUploadRoute, id); }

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
  s.log_type = it->second.owner_id;
  return s;
}

std::vector<utils::KeySetting> ProjCmdHttpFileUpload::Keys() {
  return {{std::string(kIdKey), utils::SettingKind::kText}, {std::string(kRootKey), utils::SettingKind::kText}};
}

utils::Error ProjCmdHttpFileUpload::ReloadConf(const wrapper::SuperValue& conf) {
  if (const utils::Error& err = UploadRouteError()) return err;

  const std::string plug_id = GetPlugID();
  std::string id, root;
  {
    UploadConfs& all = Confs();
    std::scoped_lock lock(mu_, all.mu);
    if (conf) {
      conf.CheckStrFunc(kIdKey, [&](std::string_view next) {
        if (next == resid) return;
        if (const auto old = all.confs.find(resid); old != all.confs.end() && old->second.plugin == owner_) {
          all.confs.erase(old);
        }
        resid = next;
      });
    }
    if (resid.empty()) return utils::Error::New("请指定ID");
    uploadFileConf& mine = all.confs[resid];
    if (mine.plugin == 0) mine.plugin = owner_;
    if (mine.plugin != owner_) return utils::Error::New(utils::Sprintf("资源ID:%s已经被其他插件注册", resid));
    mine.owner_id = plug_id;
    if (conf) {
      conf.CheckStrFunc(kRootKey, [&](std::string_view next) {
        // What a killed earlier run left half received there goes before this run receives.
        if (next != mine.root) plugins::RemoveStaleUploads(std::string(next));
        mine.root = next;
      });
    }
    id = resid;
    root = mine.root;
  }
  // Said at configuration: an id without a root stores nothing, a missing root is made.
  if (conf) plugins::LogRootNote(plug_id, RouteOf(id), root);
  return {};
}

std::string ProjCmdHttpFileUpload::ResId() const {
  std::lock_guard lock(mu_);
  return resid;
}

plgnet::HttpFaceResult ProjCmdHttpFileUpload::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const std::string id = ResId();
  const std::optional<plugins::UploadSettings> settings = FindUploadConf(id);
  const std::string root = settings ? settings->root : std::string();
  wrapper::SuperValue record = wrapper::SuperValue::NewObject();
  record.SetKeyString("id", id);
  record.SetKeyString("route", RouteOf(id));
  record.SetKeyString("root", root);
  if (const std::string note = plugins::RootNote(root); !note.empty()) record.SetKeyString("note", note);
  plugins::WriteRecordPage(rec, record);
  return {};
}

utils::Result<utils::Variant> ProjCmdHttpFileUpload::OnObjectNotify(const utils::Variant&, int code,
                                                                    const utils::Variant& data) {
  return plugins::HandleNotify(code, data, [&](const wrapper::SuperValue& c) { return ReloadConf(c); }, {});
}

}  // namespace net
