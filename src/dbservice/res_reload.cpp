#include "dbservice/res_reload.h"

#include <chrono>

#include "db/data_source.h"
#include "dbservice/db_res_download.h"
#include "dbservice/db_res_registry.h"
#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "runtime/timers/default_time_wheel.h"

namespace PrjHttpServ {

namespace {

// The group's file resources replaced by those of the file (downloaded first when a URL is
// set): resources of an earlier file that the new one lacks are released.
utils::Result<int> DownloadThenRegister(const ResFileSettings& s, const std::string& groupid) {
  if (!s.dbres_url.empty()) {
    if (utils::Error err = DownResFromServ(s.dbres_url, s.dbres_file, s.kept.get())) return {0, err};
  }
  DBResCleanEx(kResFromFile, groupid);
  return RegisterDBResFromFile(s.dbres_prefix, s.dbres_file, kResFromFile, groupid);
}

}  // namespace

void LoadDataSourceKey(const wrapper::SuperValue& conf) {
  if (conf.Exists("datasource")) PrjDBUtils::LoadDataSourceConfig(conf.ValueByName("datasource"));
}

bool ReadResourceKeys(const wrapper::SuperValue& conf, const std::string& groupid, ResFileSettings& s) {
  bool reload = false;
  auto change = [&](std::string_view key, std::string& field) {
    conf.CheckStrFunc(key, [&](std::string_view v) {
      if (v == field) return;
      DBResCleanEx(kResFromFile, groupid);
      field = v;
      reload = true;
    });
  };
  change("db-res-file", s.dbres_file);
  if (reload) s.kept = utils::KeepHostFile(utils::KeptKind::kFile, s.dbres_file, "resource file");
  conf.CheckStrFunc("db-res-url", [&](std::string_view v) { s.dbres_url = v; });
  change("db-res-prefix", s.dbres_prefix);
  if (conf.Exists("http-allow-cross-access")) s.allow_cross = conf.BoolByName("http-allow-cross-access");
  conf.CheckExistsIntFunc("reply-max-bytes", [&](int64_t n) {
    // A limit below one byte would refuse every reply; it is not taken as "no limit" either.
    if (n < 1) {
      utils::AppLog()->WarnTypef(groupid, "reply-max-bytes %d ignored: must be 1 or more", n);
      return;
    }
    s.reply_max_bytes = n;
  });
  return reload;
}

void ApplyResourceConf(const wrapper::SuperValue& conf, const std::string& groupid, std::mutex& mu,
                       ResFileSettings& s, const std::function<void()>& reload_file) {
  bool reload = false;
  std::string prefix;
  {
    std::lock_guard lock(mu);
    reload = ReadResourceKeys(conf, groupid, s);
    prefix = s.dbres_prefix;
  }
  if (reload) reload_file();
  RegisterDBResListEx(prefix, conf.ValueByName("dbres"), kResFromInline, groupid);
}

utils::Result<int> ReloadResFileOrDownload(const ResFileSettings& s, const std::string& groupid, bool log) {
  auto [count, err] = RegisterDBResFromFile(s.dbres_prefix, s.dbres_file, kResFromFile, groupid);
  if (!err && count > 0) return {count, {}};
  if (err && utils::FileIsExists(s.dbres_file))
    utils::AppLog()->WarnTypef(groupid, "资源文件[%s]不能加载:%s", s.dbres_file, err.Text());
  if (s.dbres_url.empty()) return {count, {}};
  // The task holds copies: it runs once, whether or not the plug-in is still there.
  utils::AfterExecute(utils::Variant(groupid), std::chrono::seconds(1), [s, groupid, log] {
    auto [n, down_err] = DownloadThenRegister(s, groupid);
    if (!log) return;
    if (down_err) {
      utils::AppLog()->WarnTypef(groupid, "加载资源异常:%s", down_err.Text());
    } else {
      utils::AppLog()->InfoTypef(groupid, "加载资源成功[%d]", n);
    }
  });
  return {0, {}};
}

wrapper::SuperValue DownloadAndRegister(const ResFileSettings& s, const std::string& groupid) {
  auto reply = wrapper::SuperValue::NewObject();
  auto [n, err] = DownloadThenRegister(s, groupid);
  if (err) {
    reply.SetKeyInt("code", -1).SetKeyString("msg", err.Text());
  } else {
    reply.SetKeyInt("code", 0).SetKeyInt("n", n);
  }
  return reply;
}

}  // namespace PrjHttpServ
