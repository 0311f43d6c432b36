// plgnet::NetHttpFileSvrPlugin ("net.http.filesvr"): serves one directory over HTTP under one
// route of the default route map, with a file handler (http/file_handler.h).
//
// Configuration (a key counts when it holds a non-empty text): "pattern" (the route; a route
// ending in "/" serves everything below it), "path" (the directory; without one the route
// serves nothing, every request answering 404, and a warning says so), "listtype" ("json" in
// any case for JSON listings, anything else HTML; empty becomes "html") and "listfiles" (a truth
// word lists directories without index page, anything else does not; on at creation). A
// configuration that changes any of them removes the old route, builds a new handler and
// registers the route again, logging "pattern:[%s], path:[%s], listtype:%s, listfiles:%s" at
// info level under the plug-in id; one that changes nothing does nothing. A route that is taken
// or lies under the control routes' prefixes fails the configuration with the route map's
// error, and the current route and settings stay.
//
// The route only reads (read-only on the route map), and no reply grants cross-origin access.
// The status face shows the settings ("path" says that nothing is served without one) and
// whether the route is registered.
//
// Release (notify code 1, or Close) removes the route. Only a route this plug-in registered
// is ever removed, so releasing it never takes a route from the plug-in that holds it. Threads:
// every member may be used from any thread; requests use the handler they found.
#pragma once

#include <string_view>
#include <vector>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "http/http_faces.h"
#include "http/route_mux.h"
#include "plugins/common/plugin_support.h"
#include "wrapper/super_value.h"

namespace plgnet {

class NetHttpFileSvrPlugin : public plgbase::PlgBase,
                             public wrapper::IReloadConf,
                             public utils::IObjectNotify,
                             public IHttpStatus {
 public:
  ~NetHttpFileSvrPlugin() override;

  static constexpr std::string_view kPatternKey = "pattern";
  static constexpr std::string_view kPathKey = "path";
  static constexpr std::string_view kListTypeKey = "listtype";
  static constexpr std::string_view kListFilesKey = "listfiles";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error Close() override;
  HttpFaceResult OnHttpStatus(PlgHttpRec& rec) override;

  std::string Pattern() const;

 private:
  void RemoveRoute();

  mutable std::mutex mu_;  // guards the fields below; held for a whole reconfiguration
  std::string pattern;
  std::string path;
  std::string listtype;
  bool listfiles = true;
  bool registered_ = false;  // the route is ours in the route map
  const gohttp::RouteOwner route_owner_ = gohttp::RouteOwner::New();
};

inline utils::Result<utils::ObjectRef> CreateNetHttpFileSvrPluginFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<NetHttpFileSvrPlugin>(args);
}

}  // namespace plgnet
