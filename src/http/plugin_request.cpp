#include "http/plugin_request.h"

#include <atomic>

#include "http/http_reply.h"

namespace plgnet {
namespace {

std::atomic<bool> g_json_escape{true};
std::atomic<bool> g_allow_cross{false};

}  // namespace

std::unique_ptr<PlgHttpRec> NewPlgHttpRec(platform::http::ResponseWriter* w, platform::http::Request* r) {
  auto rec = std::make_unique<PlgHttpRec>(w, r);
  rec->EncodeJSONEscape = ReplyJSONEscape();
  if (ReplyAllowCross()) PrjHttpUtils::AllowCrossAccessSet(w);
  return rec;
}

void SetReplyJSONEscape(bool on) { g_json_escape.store(on); }
bool ReplyJSONEscape() { return g_json_escape.load(); }
void SetReplyAllowCross(bool on) { g_allow_cross.store(on); }
bool ReplyAllowCross() { return g_allow_cross.load(); }

}  // namespace plgnet
