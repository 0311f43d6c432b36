#include "dbservice/res/res_reload.h"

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

namespace {
constexpr std::string_view kResDataSourceKey = "datasource";
constexpr std::string_view kResFileNameKey = "db-res-file";
constexpr std::string_view kResUrlKey = "db-res-url";
constexpr std::string_view kResPrefixKey = "db-res-prefix";
constexpr std::string_view kCrossAccessKey = "http-allow-cross-access";
constexpr std::string_view kReplyMaxBytesKey = "reply-max-bytes";
constexpr std::string_view kResInlineKey = "dbres";
}  // namespace

std::vector<utils::KeySetting> DataSourceKeys() {
  // The entries' own keys are read by the data-source registry (db/data_source.h).
  return {{std::string(kResDataSourceKey), utils::SettingKind::kList}};
}

std::vector<utils::KeySetting> ResourceKeys() {
  return {{std::string(kResFileNameKey), utils::SettingKind::kText},
          {std::string(kResUrlKey), utils::SettingKind::kText},
          {std::string(kResPrefixKey), utils::SettingKind::kText},
          {std::string(kCrossAccessKey), utils::SettingKind::kBool},
          {std::string(kReplyMaxBytesKey), utils::SettingKind::kInteger},
          // inline resources: a list of items, or an object of them (db_res_registry.h)
          {std::string(kResInlineKey), utils::SettingKind::kAny}};
}

void LoadDataSourceKey(const wrapper::SuperValue& conf) {
  if (conf.Exists(kResDataSourceKey)) PrjDBUtils::LoadDataSourceConfig(conf.ValueByName(kResDataSourceKey));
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
  change(kResFileNameKey, s.dbres_file);
  if (reload) s.kept = utils::KeepHostFile(utils::KeptKind::kFile, s.dbres_file, "resource file");
  conf.CheckStrFunc(kResUrlKey, [&](std::string_view v) { s.dbres_url = v; });
  change(kResPrefixKey, s.dbres_prefix);
  if (conf.Exists(kCrossAccessKey)) s.allow_cross = conf.BoolByName(kCrossAccessKey);
  conf.CheckExistsIntFunc(kReplyMaxBytesKey, [&](int64_t n) {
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
  RegisterDBResListEx(prefix, conf.ValueByName(kResInlineKey), kResFromInline, groupid);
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
