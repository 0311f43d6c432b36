#include "plugins/net/plg/plg_cmd_http_clt.h"

#include "foundation/log/logger.h"
#include "foundation/text/secret_text.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/secret_mask.h"
#include "http/outgoing_http.h"

namespace plgnet {

using wrapper::SuperValue;

void PlgCmdHttpClt::Request(const std::string& url, platform::net::PeerScope peers) {
  const std::string id = GetPlugID();
  auto [reply, err] = PrjHttpClt::GetUrlAsJSON(url, peers);
  if (err) {
    utils::AppLog()->WarnTypef(id, "获取命令数据异常:%s, url:%s", utils::MaskSecretText(err.Text()),
                               utils::MaskSecretText(url));
    return;
  }
  // Fetched items carry configurations: what is shown or logged has its secrets masked.
  const std::string shown = plgbase::MaskSecrets(reply).AsJSONBytes(true);
  StoreResp(shown);
  SuperValue list = reply.IsArray() ? reply : reply.ValueByName("list");
  if (!list) list = reply.ValueByName("cmd-list");
  if (!list || list.Length() == 0) {
    utils::AppLog()->WarnTypef(id, "缺少命令数据:%s", shown);
    return;
  }
  // A refused item loads nothing of the document, and the fetcher keeps polling.
  const plgbase::PlugListResult loaded = plgbase::ReloadPlgFromJSONList(
      list, plgbase::ItemSource{plgbase::ItemOrigin::kFetchedDocument, nullptr});
  if (loaded.err) utils::AppLog()->WarnTypef(id, "处理命令异常:(%d)%s", loaded.code, loaded.err.Text());
  if (loaded.count < 1) return;
  Succeeded(url);
  utils::AppLog()->InfoTypef(id, "加载成功插件:%d", loaded.count);
}

}  // namespace plgnet
