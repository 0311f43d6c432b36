#include "plugins/net/plg/plg_http_clt_notify.h"

#include "foundation/log/logger.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "host/plugs/secret_mask.h"
#include "http/outgoing_http.h"

namespace plgnet {

void PlgHttpCltNotify::Request(const std::string& url, platform::net::PeerScope peers) {
  auto [reply, err] = PrjHttpClt::GetUrlAsJSON(url, peers);
  if (err) {
    const std::string error = utils::MaskSecretText(err.Text());
    const std::string shownUrl = utils::MaskSecretText(url);
    StoreResp(utils::Sprintf("接口访问异常:%s, url:%s", error, shownUrl));
    utils::AppLog()->WarnTypef(GetPlugID(), "请求异常:%s, url:%s", error, shownUrl);
    return;
  }
  StoreResp(plgbase::MaskSecrets(reply).AsJSONBytes(true));
  Succeeded(url, reply.AsInt64("code", 0) != -1);
}

void PlgHttpCltNotify::AddStatus(wrapper::SuperValue& record) const {
  record.SetKeyString("last-url", utils::MaskSecretText(LastRequestURL()));
}

}  // namespace plgnet
