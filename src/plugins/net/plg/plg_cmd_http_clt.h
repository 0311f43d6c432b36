// plgnet::PlgCmdHttpClt ("net.http.cmd.clt", also "core.http.cmd.clt"): polls a URL for plug-in
// items (HttpPollPlugin) and loads them through the host's one load path; the items are data
// ({"id","type","conf"}), never code. The reply is an array of items, or an object holding it
// under "list", else under "cmd-list", given as it is to the load path as a fetched document
// (host/plugs/item_policy.h): a document that holds a refused item loads nothing. Items load in
// order up to the first that fails; once a fetch has loaded at least one item the polling stops.
//
// Log lines (log type the plug-in id; replies and URLs with secrets masked):
//   "获取命令数据异常:%s, url:%s"  the fetch failed (transport, 404/503, no JSON, {"code":-1})
//   "缺少命令数据:%s"              the reply holds no items
//   "处理命令异常:(%d)%s"          an item failed to load or was refused (code and error)
//   "加载成功插件:%d"              items loaded (info)
#pragma once

#include <string>

#include "plugins/common/plugin_support.h"
#include "plugins/net/http_poll_plugin.h"

namespace plgnet {

class PlgCmdHttpClt : public HttpPollPlugin {
 protected:
  void Request(const std::string& url, platform::net::PeerScope peers) override;
};

inline utils::Result<utils::ObjectRef> CreateCmdHttpCltPlugFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgCmdHttpClt>(args);
}

}  // namespace plgnet
