// plgnet::NetHttpUploadPlg ("net.http.fileupload"): takes uploads (upload_store.h) on its own
// route of the default route map and stores them below its root.
//
// Configuration (a key counts when it holds a non-empty text):
// "pattern" (the route: a new one replaces the old in the route map; a route that is taken or
// lies under the control routes' prefixes is refused: the configuration fails with the route
// map's error and the old route stays), "root" (the root text;
// "dir/" for a directory). The form may hold 10 MiB; an existing file is replaced unless the
// request's "existsflag" is 0. Each upload uses the root it read at its start. The route changes
// state: a request that a browser marks as sent from another origin is answered 403.
//
// Without a root nothing is stored (every upload answers 503 "未配置root, 不存储任何文件"); a
// root whose directory does not exist is made at the first upload. Either is said at
// configuration in a warning and on the status face, which shows the route, the root, whether
// the route is registered and that note.
//
// Release (notify code 1, or Close) removes the route. Only a route this plug-in registered is
// ever removed, so it never takes a route from another owner.
#pragma once

#include <string_view>
#include <vector>
#include <cstdint>
#include <memory>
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
#include "plugins/net/upload_store.h"
#include "wrapper/super_value.h"

namespace plgnet {

class NetHttpUploadPlg : public plgbase::PlgBase,
                         public wrapper::IReloadConf,
                         public utils::IObjectNotify,
                         public IHttpStatus {
 public:
  ~NetHttpUploadPlg() override;

  static constexpr std::string_view kPatternKey = "pattern";
  static constexpr std::string_view kRootKey = "root";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error Close() override;
  HttpFaceResult OnHttpStatus(PlgHttpRec& rec) override;

  plugins::UploadSettings Settings() const;

 private:
  void RemoveRoute();

  mutable std::mutex mu_;  // guards the fields below
  std::string pattern;
  std::string home;
  int64_t max_size = 10485760;
  int def_existsflag = 1;
  bool registered_ = false;  // the route is ours in the route map
  const gohttp::RouteOwner route_owner_ = gohttp::RouteOwner::New();
};

inline utils::Result<utils::ObjectRef> CreateNetHttpUploadPlgFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<NetHttpUploadPlg>(args);
}

}  // namespace plgnet
