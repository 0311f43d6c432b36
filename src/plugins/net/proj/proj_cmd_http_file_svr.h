// net::ProjCmdHttpFileSvr ("http.cmd.filesvr"): serves directories under URL prefixes that are
// registered on the default route map (read-only) for the rest of the process.
//
// Configuration: "map", a list of {"url","path"}; an element with an empty "url" is skipped.
// Each URL has one process-wide route record (UrlRec), made and registered at its first
// appearance (a URL ending in "/" serves everything below it, another URL only itself). A
// "path" that differs from the record's directory replaces it, logging "文件服务:%s(%s)" (URL,
// directory) at info level under "STATE". A URL without a path serves nothing (every request
// answers 404, never the host's working directory); a warning and the status face say so.
// Several elements, or several plug-ins, naming one URL share its record; the last path given
// wins. A URL that the route map refuses (taken by another owner, or under the control routes'
// prefixes) gets no record; the configuration goes on with the other elements and fails with
// the refusals. Without "map" the result is UnChangedErr.
//
// The status face lists every URL with its directory. No reply grants cross-origin access.
//
// Release changes nothing: routes and directories stay until the process ends. Threads: any
// member may be used from any thread; each request uses the directory it found at its start.
#pragma once

#include <string_view>
#include <vector>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_caps.h"
#include "http/file_handler.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "wrapper/super_value.h"

namespace net {

// The directory behind one URL prefix, with its file handler (listing on, HTML).
class UrlRec {
 public:
  UrlRec();
  // Serves dir from now on (nothing for an empty text); true when it differs from before.
  bool SetRootDir(const std::string& dir);
  std::string RootDir() const;
  const std::shared_ptr<httpfs::FileHandler>& Handler() const { return handler; }

 private:
  mutable std::mutex mu_;  // guards rootDir
  std::string rootDir;
  const std::shared_ptr<httpfs::FileHandler> handler;
};

// The record of url, or null when no configuration has named it.
std::shared_ptr<UrlRec> FindUrlRec(const std::string& url);

class ProjCmdHttpFileSvr : public plugins::PlainPlug,
                           public wrapper::IReloadConf,
                           public utils::IObjectNotify,
                           public plgnet::IHttpStatus {
 public:
  static constexpr std::string_view kMapKey = "map";
  static constexpr std::string_view kMapUrlKey = "url";
  static constexpr std::string_view kMapPathKey = "path";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;
};

inline utils::Result<utils::ObjectRef> CreateProjCmdHttpFileSvrFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjCmdHttpFileSvr>(args);
}

}  // namespace net
