#include "plugins/net/proj/proj_cmd_http_file_svr.h"

#include <map>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "http/route_mux.h"
#include "plugins/common/record_page.h"
#include "plugins/net/file_route.h"

namespace net {
namespace {

// Every URL's record, made and registered once.
class UrlRecs {
 public:
  // The record of url and whether this call made it.
  std::pair<std::shared_ptr<UrlRec>, bool> CheckGet(const std::string& url) {
    std::lock_guard lock(mu_);
    auto [it, made] = recs_.try_emplace(url);
    if (made) it->second = std::make_shared<UrlRec>();
    return {it->second, made};
  }
  std::shared_ptr<UrlRec> Find(const std::string& url) const {
    std::lock_guard lock(mu_);
    const auto it = recs_.find(url);
    return it == recs_.end() ? nullptr : it->second;
  }
  void Erase(const std::string& url) {
    std::lock_guard lock(mu_);
    recs_.erase(url);
  }
  std::map<std::string, std::shared_ptr<UrlRec>> All() const { return utils::ReadLocked(mu_, recs_); }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<UrlRec>> recs_;
};

UrlRecs& Recs() {
  static UrlRecs recs;
  return recs;
}

// The routes stay for the life of the process, whichever plug-in of the type named them first.
const gohttp::RouteOwner& RoutesOwner() {
  static const gohttp::RouteOwner owner = gohttp::RouteOwner::New();
  return owner;
}

}  // namespace

UrlRec::UrlRec() : handler(std::make_shared<httpfs::FileHandler>(nullptr, httpfs::kListHtml, true)) {}

bool UrlRec::SetRootDir(const std::string& dir) {
  std::lock_guard lock(mu_);
  if (dir == rootDir) return false;
  rootDir = dir;
  handler->SetRoot(dir.empty() ? nullptr : httpfs::NewDirFileSystem(dir));
  return true;
}

std::string UrlRec::RootDir() const { return utils::ReadLocked(mu_, rootDir); }

std::shared_ptr<UrlRec> FindUrlRec(const std::string& url) { return Recs().Find(url); }

std::vector<utils::KeySetting> ProjCmdHttpFileSvr::Keys() {
  return {{std::string(kMapKey), utils::SettingKind::kList}, {std::string(kMapKey) + "[]." + std::string(kMapUrlKey), utils::SettingKind::kText}, {std::string(kMapKey) + "[]." + std::string(kMapPathKey), utils::SettingKind::kText}};
}

utils::Error ProjCmdHttpFileSvr::ReloadConf(const wrapper::SuperValue& conf) {
  const wrapper::SuperValue map = conf ? conf.ValueByName(kMapKey) : wrapper::SuperValue();
  if (!map) return utils::UnChangedErr();
  std::string refused;
  map.Range([&](std::string_view, const wrapper::SuperValue& item) {
    const std::string url = item.AsString(kMapUrlKey);
    if (url.empty()) return true;
    const std::string path = item.AsString(kMapPathKey);
    auto [rec, made] = Recs().CheckGet(url);
    if (made) {
      const utils::Error err = gohttp::CheckDefaultHttpHandleMap()->RegisterHandler(
          url, plugins::FileRouteHandler(url, rec->Handler()), RoutesOwner(), platform::http::RouteClass::kReadOnly);
      if (err) {
        Recs().Erase(url);
        refused += (refused.empty() ? "" : "; ") + err.Text();
        return true;
      }
    }
    if (rec->SetRootDir(path)) {
      utils::AppLog()->InfoTypef("STATE", "文件服务:%s(%s)", url, path);
      if (path.empty()) utils::AppLog()->WarnTypef("STATE", "文件服务:%s, %s", url, plugins::kNoPathNote);
    } else if (made) {
      utils::AppLog()->WarnTypef("STATE", "文件服务:%s, %s", url, plugins::kNoPathNote);
    }
    return true;
  });
  return refused.empty() ? utils::Error() : utils::Error::New(refused);
}

plgnet::HttpFaceResult ProjCmdHttpFileSvr::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  wrapper::SuperValue record = wrapper::SuperValue::NewObject();
  for (const auto& [url, rec_of_url] : Recs().All()) {
    const std::string dir = rec_of_url->RootDir();
    record.SetKeyString(url, dir.empty() ? std::string(plugins::kNoPathNote) : dir);
  }
  plugins::WriteRecordPage(rec, record);
  return {};
}

utils::Result<utils::Variant> ProjCmdHttpFileSvr::OnObjectNotify(const utils::Variant&, int code,
                                                                 const utils::Variant& data) {
  return plugins::HandleNotify(code, data, [&](const wrapper::SuperValue& c) { return ReloadConf(c); }, {});
}

}  // namespace net
