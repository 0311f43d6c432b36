// net::ProjCmdHttpFileUpload ("http.cmd.upload"): uploads (upload_store.h) on the one route
// "/sys/file/upload" of the default route map, registered at the first configuration of any
// such plug-in and kept for the rest of the process. The route is one of the host's own under
// "/sys/" (its owner may take control paths) and changes state: a request that a browser marks
// as sent from another origin is answered 403. The query value "id" chooses the
// upload configuration: an empty id answers 503 "503 id is empty!!!", an unknown one 404
// "404 not found!". Names are expanded (placeholders and date patterns), and the form field
// "copyfile" stores a second copy.
//
// Configuration: "id" (non-empty; a new id gives up the configuration of the old one when this
// plug-in owns it), then "root" (non-empty: the root text of that configuration). A plug-in
// without id fails with "请指定ID"; an id that another plug-in owns fails with
// "资源ID:%s已经被其他插件注册". Each id's configuration is process-wide, made at first use (root
// "", a form of at most 10 MiB, exists flag 1) and owned by the plug-in that made it. Release
// changes nothing: the configuration keeps its owner and the route stays. An id without a root
// stores nothing (503 "未配置root, 不存储任何文件"), a root whose directory does not exist is made
// at the first upload; either is said at configuration in a warning under the plug-in id and
// on the status face (the id, the route with its query, the root and that note).
//
// Threads: every member may be used from any thread; an upload uses the settings it read at
// its start.
#pragma once

#include <string_view>
#include <vector>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "plugins/net/upload_store.h"
#include "wrapper/super_value.h"

namespace net {

inline constexpr char kUploadRoute[] = "/sys/file/upload";

// The settings of the upload configuration of id, or nothing when there is none.
std::optional<plugins::UploadSettings> FindUploadConf(const std::string& id);

class ProjCmdHttpFileUpload : public plugins::PlainPlug,
                              public wrapper::IReloadConf,
                              public utils::IObjectNotify,
                              public plgnet::IHttpStatus {
 public:
  static constexpr std::string_view kIdKey = "id";
  static constexpr std::string_view kRootKey = "root";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;

 private:
  // Names this plug-in as the owner of upload configurations, without holding it.
  const uint32_t owner_ = utils::NextObjectDNA();
  std::string ResId() const;

  mutable std::mutex mu_;  // guards resid
  std::string resid;
};

inline utils::Result<utils::ObjectRef> CreateProjCmdHttpFileUploadFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjCmdHttpFileUpload>(args);
}

}  // namespace net
