#include "plugins/core/control_route.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/variant/sprintf.h"
#include "platform/http/state_change.h"

namespace plgnet {
namespace {

using platform::http::ResponseWriter;

bool IsCrossOriginGrant(std::string_view name) {
  constexpr std::string_view kPrefix = "access-control-allow-";
  if (name.size() < kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kPrefix[i]) return false;
  }
  return true;
}

// A writer that drops every "Access-Control-Allow-*" header before anything reaches the
// connection, and once more when the handler is done (the server sends the headers then).
class NoCrossOriginWriter final : public ResponseWriter {
 public:
  explicit NoCrossOriginWriter(ResponseWriter& inner) : inner_(inner) {}

  platform::http::Headers& Header() override { return inner_.Header(); }
  void WriteHeader(int status) override {
    Strip();
    inner_.WriteHeader(status);
  }
  bool Write(std::string_view bytes) override {
    Strip();
    return inner_.Write(bytes);
  }
  bool Flush() override {
    Strip();
    return inner_.Flush();
  }
  bool Committed() const override { return inner_.Committed(); }
  bool Hijack(platform::http::HijackedConn& out) override {
    Strip();
    return inner_.Hijack(out);
  }

  void Strip() {
    if (inner_.Committed()) return;
    std::vector<std::string> names;
    for (const auto& field : inner_.Header().Fields()) {
      if (IsCrossOriginGrant(field.first)) names.push_back(field.first);
    }
    for (const std::string& name : names) inner_.Header().Del(name);
  }

 private:
  ResponseWriter& inner_;
};

bool Refuse(PlgHttpRec& rec, int status, const std::string& msg) {
  if (rec.RespW != nullptr) rec.RespW->WriteHeader(status);
  rec.ResponseJSONValues("code", -1, "errcode", status, "msg", msg);
  return false;
}

}  // namespace

platform::http::Handler ControlRoute(platform::http::Handler handler, bool changes_state) {
  if (changes_state) handler = platform::http::StateChanging(std::move(handler));
  return [handler = std::move(handler)](ResponseWriter& w, platform::http::Request& r) {
    NoCrossOriginWriter writer(w);
    handler(writer, r);
    writer.Strip();
  };
}

bool TakeControlBody(PlgHttpRec& rec, ControlBody use) {
  if (use == ControlBody::kNone) return true;
  if (use == ControlBody::kRequired && !rec.BodyIsJSON()) {
    if (rec.ReqR == nullptr || !rec.ReqR->body || rec.GetContentLength() == 0) return Refuse(rec, 400, "请求体为空");
    const std::string type = rec.ReqR != nullptr ? rec.ReqR->headers.Get("Content-Type") : std::string();
    return Refuse(rec, 415, utils::Sprintf("请求体须为JSON(Content-Type: application/json), 收到:%s", type));
  }
  if (const utils::Error err = rec.CheckDecodeBody()) return Refuse(rec, 400, err.Text());
  if (use == ControlBody::kRequired && rec.BodyEmpty()) return Refuse(rec, 400, "请求体为空");
  return true;
}

}  // namespace plgnet
