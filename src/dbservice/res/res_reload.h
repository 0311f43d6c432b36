// What both database plug-ins do with their resource settings: reading the resource keys of a
// configuration, and loading the resource file (downloading it once, one second later, when the
// file gives nothing).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "db/dao_helper.h"
#include "foundation/core/error.h"
#include "foundation/files/write_gate.h"
#include "foundation/registry/creator_declaration.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

struct ResFileSettings {
  std::string dbres_file;
  std::string dbres_url;
  std::string dbres_prefix;
  bool allow_cross = false;
  // "reply-max-bytes": the JSON text the rows of one list or get reply may take.
  int64_t reply_max_bytes = PrjDBUtils::kDefaultMaxPackageBytes;
  // The resource file in the write gate while it is configured: no write a request asks for
  // lands on it but the download of this plug-in itself.
  utils::KeptFileHandle kept;
};

// "datasource", when present, goes to the data-source registry.
void LoadDataSourceKey(const wrapper::SuperValue& conf);
// The key LoadDataSourceKey reads, and those ReadResourceKeys and ApplyResourceConf read
// (declared where the database types register, dbservice_module.cpp).
std::vector<utils::KeySetting> DataSourceKeys();
std::vector<utils::KeySetting> ResourceKeys();

// "db-res-file", "db-res-url", "db-res-prefix" (each only when not empty),
// "http-allow-cross-access" and "reply-max-bytes" (when present; 1 or more, else ignored with a
// warning). A new file or prefix removes the group's file
// resources; whether the file must be loaded again.
bool ReadResourceKeys(const wrapper::SuperValue& conf, const std::string& groupid, ResFileSettings& s);

// The resource part of a configuration: ReadResourceKeys under mu (which guards s), the file
// loaded again through reload_file when that is due, then the inline resources of "dbres"
// registered with the prefix.
void ApplyResourceConf(const wrapper::SuperValue& conf, const std::string& groupid, std::mutex& mu,
                       ResFileSettings& s, const std::function<void()>& reload_file);

// Registers the file; a file that is there and cannot be read or parsed is logged with its path
// and the error. When that fails or registers nothing and a URL is set, a one-shot task
// downloads the file from the URL one second later and registers it (the outcome logged under
// the group id when log is set). The count registered now (0 when the task was started), never
// an error.
utils::Result<int> ReloadResFileOrDownload(const ResFileSettings& s, const std::string& groupid, bool log);

// The reload route: download (when a URL is set; else the local file is read again), then the
// group's file resources are replaced by the file's; the reply is {"code":0,"n":count} or
// {"code":-1,"msg":error}, which leaves the resources as they were.
wrapper::SuperValue DownloadAndRegister(const ResFileSettings& s, const std::string& groupid);

}  // namespace PrjHttpServ
