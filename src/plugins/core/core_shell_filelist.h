// The directory lister ("core.shell.filelist.v0", older generation only): lists one level of a
// directory below its configured home directory over HTTP.
//
// Configuration: "home" (text): the home directory; a "/" is appended when it ends with neither
// "/" nor "\".
//
// The action face (OnHttpDo) lists home + "path" (query value; one leading "/", then one leading
// "\" removed) as {"list":[...]}, each entry {"name", "dir":1} for a directory or {"name",
// "last-modify", "size"} for anything else, in the order the file system gives them; "tag" 1
// admits directories only, 2 the rest only, below 1 everything, any other value nothing.
// {"list":{}} when nothing is listed: an empty or unreadable directory, and a path that holds NUL,
// whose ".." elements would lead out of the home directory, or that leads out of it through a
// symbolic link (links are resolved; one that stays inside is followed). Without a home directory the
// reply is {"code":-1,"errcode":404,"msg":"没有指定主路径！"}. Listing changes nothing, so the
// action answers any method.
//
// Threads: every member may be used from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/proj_base_plugin.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "wrapper/super_value.h"

namespace plugins {

// The path relative to its root with "." and ".." resolved and no empty elements ("" for the
// root itself); nullopt when it holds NUL or a ".." would climb above the root.
std::optional<std::string> ConfinedRelativePath(std::string_view path);

}  // namespace plugins

namespace core {

class ProjShellFileList : public plgbasev0::ProjBasePlugin,
                          public wrapper::IReloadConf,
                          public utils::IObjectNotify,
                          public plgnet::IHttpDo {
 public:
  static constexpr std::string_view kHomeKey = "home";
  static std::vector<utils::KeySetting> Keys() { return {{std::string(kHomeKey), utils::SettingKind::kText}}; }
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpDo(plgnet::PlgHttpRec& rec) override;
  bool DoChangesState() const override { return false; }  // a listing
  std::string HomeDir() const;

 private:
  mutable std::mutex mu_;  // guards homedir
  std::string homedir;
};

inline utils::Result<utils::ObjectRef> CreateProjShellFileListFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjShellFileList>(args);
}

}  // namespace core
