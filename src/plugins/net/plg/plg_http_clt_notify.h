// plgnet::PlgHttpCltNotify ("net.http.clt.notify"): announces the host to a URL (placeholders,
// "$appuuid$" among them, expanded at configuration) with a GET every ten seconds
// (HttpPollPlugin) until the endpoint answers with anything but an error envelope.
//
// A failed request stores "接口访问异常:%s, url:%s" as the last reply and logs the warning
// "请求异常:%s, url:%s" (log type the plug-in id; URL and error with secrets masked). The status
// record adds "last-url", the URL of the last answered request.
#pragma once

#include <string>

#include "plugins/common/plugin_support.h"
#include "plugins/net/http_poll_plugin.h"

namespace plgnet {

class PlgHttpCltNotify : public HttpPollPlugin {
 protected:
  void Request(const std::string& url, platform::net::PeerScope peers) override;
  void AddStatus(wrapper::SuperValue& record) const override;
};

inline utils::Result<utils::ObjectRef> CreatePlgHttpCltNotifyFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgHttpCltNotify>(args);
}

}  // namespace plgnet
