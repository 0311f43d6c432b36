// plgnet::NetHttpFileSvrPlugin ("net.http.filesvr"): serves one directory over HTTP under one
// route of the default route map, with a file handler (http/file_handler.h).
//
// Configuration (a key counts when it holds a non-empty text): "pattern" (the route; a route
// ending in "/" serves everything below it), "path" (the directory; the working directory when
// empty), "listtype" ("json" in any case for JSON listings, anything else HTML; empty becomes
// "html") and "listfiles" (a truth word lists directories without index page, anything else
// does not; on at creation). A configuration that changes any of them removes the old route,
// builds a new handler and registers the route again, logging "pattern:[%s], path:[%s],
// listtype:%s, listfiles:%s" at info level under the plug-in id; one that changes nothing does
// nothing. Every answer of the route carries the cross-origin headers. A route that another
// owner holds stays with it (this plug-in then serves nothing). Configuration never fails.
//
// Release (notify code 1, or Close) removes the route. Only a route this plug-in registered
// is ever removed, so releasing it never takes a route from the plug-in that holds it. Threads: every member may be used from
// any thread; requests use the handler they found.
#pragma once

#include <mutex>
#include <string>

#include "foundation/error.h"
#include "foundation/object_caps.h"
#include "foundation/variant.h"
#include "host/plg_base.h"
#include "plugins/common/plugin_support.h"
#include "wrapper/super_value.h"

namespace plgnet {

class NetHttpFileSvrPlugin : public plgbase::PlgBase, public wrapper::IReloadConf, public utils::IObjectNotify {
 public:
  ~NetHttpFileSvrPlugin() override;

  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error Close() override;

  std::string Pattern() const;

 private:
  void RemoveRoute();

  mutable std::mutex mu_;  // guards the fields below; held for a whole reconfiguration
  std::string pattern;
  std::string path;
  std::string listtype;
  bool listfiles = true;
  const bool allowcross = true;
  bool registered_ = false;  // the route is ours in the route map
};

inline utils::Result<utils::ObjectRef> CreateNetHttpFileSvrPluginFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<NetHttpFileSvrPlugin>(args);
}

}  // namespace plgnet
