// net::ProjWsCmdCltPlug ("core.http.cmd.wsclt"): a remote-command receiver. It subscribes one
// command topic at a remote topic server and runs every message received there as plug-in items
// through the host's load path, one message at a time on the client's loop thread, in arrival
// order; failed items are answered on the message's reply topic.
//
// Command message: a value tree, or a text holding JSON. "resp-topic" names the reply topic;
// the items are the elements (or member values) of "list", else the message's own members (its
// "resp-topic" removed) or elements. The items go to the load path as a WebSocket remote command
// (host/plugs/item_policy.h), narrowed to the types of "allow-types" when it is set: a message with a
// refused item loads none (code 503 for each of its items). A failed item is answered with
// {"errcode":code,"msg":text} on the reply topic, or logged without one; successes are only
// logged.
//
// Configuration: "url" (non-empty and other than the "url" of the last accepted configuration,
// or the first one: a new client replaces the old one, subscribed only to the command topic),
// "topic" (placeholders filled; a new command topic is subscribed in addition to the old one),
// "allow-types" (the operator's narrowing: the only types remote items may load or change,
// separated by "," or ";", "NONE" for emptying; "*" or not set: every type the item policy allows
// remote managers). Errors: no client yet
// "请先指定URL进行创建WS连接", no command topic "请指定要订阅的主题"; a failed configuration
// keeps the last accepted one.
//
// Release (code 1): the client stops. Threads: every member may be used from any thread.
#pragma once

#include <string_view>
#include <vector>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/plugs/item_policy.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "plugins/common/plugin_support.h"
#include "plugins/net/ws_client_run.h"
#include "plugins/net/ws_monitors.h"
#include "wrapper/super_value.h"

namespace net {

class ProjWsCmdCltPlug : public utils::Object,
                         public wrapper::IReloadConf,
                         public utils::IObjectNotify,
                         public plgbase::ISendKVs,
                         public plgnet::IHttpStatus {
 public:
  ProjWsCmdCltPlug();
  // The id given at creation (the type takes no id from the registry).
  void SetPlugID(const std::string& id);

  static constexpr std::string_view kUrlKey = "url";
  static constexpr std::string_view kTopicKey = "topic";
  static constexpr std::string_view kAllowTypesKey = "allow-types";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error SendKVs(const std::string& topic, const utils::VariantList& values) override;
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;

  std::shared_ptr<zuknet::WsHttpClt> Client() const;
  std::string Topic() const;

 private:
  std::string PlugId() const;
  void OnRecv(const std::string& topic, const utils::Variant& payload);
  void Process(wrapper::SuperValue msg);
  void Answer(const wrapper::SuperValue& item, int code, const utils::Error& err,
              const std::string& resp_topic);

  std::atomic<bool> released_{false};
  plugins::WsMonitors monitors_;
  mutable std::mutex mu_;  // guards the fields below
  std::shared_ptr<const std::set<std::string>> allowed_types_;  // null: the policy alone
  wrapper::SuperValue conf_;
  std::string plugId;
  std::string topic;
  std::unique_ptr<plugins::WsClientRun> run_;
};

inline utils::Result<utils::ObjectRef> CreateProjWsCmdCltPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<ProjWsCmdCltPlug>(args);
}

}  // namespace net
