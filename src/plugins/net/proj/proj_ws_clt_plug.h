// net::ProjWsCltPlug ("core.http.wsclt", also "http.wsclt"): a topic client of the older
// generation that forwards every message received from a remote topic server to its output
// channel (topic, the client as sender, the message, the plug-in as tag). Data sent to it
// (ISendKVs) is published on the server.
//
// Configuration: "url" (non-empty and other than the "url" of the last accepted configuration,
// or the first one: a new client replaces the old one and takes over all of its topics),
// "topic-add" (a topic list subscribed in addition; before any URL "请先指定URL进行创建WS连接",
// and the last accepted configuration stays), "output" (the output channel). Topics are never
// removed by configuration.
//
// Release (code 1): the client stops, the output channel drops its subscription and its target.
// Threads: every member may be used from any thread.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/proj_base_plugin.h"
#include "host/channels/inner_ex.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "plugins/net/ws_client_run.h"
#include "plugins/net/ws_monitors.h"
#include "wrapper/super_value.h"

namespace net {

class ProjWsCltPlug : public plgbasev0::ProjBasePlugin,
                      public wrapper::IReloadConf,
                      public utils::IObjectNotify,
                      public plgbase::ISendKVs,
                      public plgnet::IHttpStatus {
 public:
  static constexpr std::string_view kUrlKey = "url";
  static constexpr std::string_view kTopicAddKey = "topic-add";
  static constexpr std::string_view kOutputKey = "output";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error SendKVs(const std::string& topic, const utils::VariantList& values) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;

  std::shared_ptr<zuknet::WsHttpClt> Client() const;

 private:
  void OnRecv(zuknet::WsHttpClt& clt, const std::string& topic, const utils::Variant& payload);

  plugins::WsMonitors monitors_;
  mutable std::mutex mu_;  // guards the fields below
  wrapper::SuperValue conf_;
  std::unique_ptr<plugins::WsClientRun> run_;
  std::shared_ptr<plgbase::InnerEx> outputEx_;
};

inline utils::Result<utils::ObjectRef> CreateProjWsCltPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjWsCltPlug>(args);
}

}  // namespace net
