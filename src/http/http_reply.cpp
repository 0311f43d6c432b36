#include "http/http_reply.h"

#include "foundation/text/json_builder.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "platform/http/url.h"

namespace PrjHttpUtils {
namespace {

constexpr std::string_view kSpaces = " \t\r\n\v\f";

void WriteWithType(platform::http::ResponseWriter* w, std::string_view type, std::string_view body) {
  if (w == nullptr) return;
  w->Header().Set("Content-Type", type);
  w->Write(body);
}

}  // namespace

void ResponseJSON2(platform::http::ResponseWriter* w, const wrapper::SuperValue& value) {
  if (w == nullptr) return;
  WriteWithType(w, "application/json", value.AsJSONBytes(true));
}

void ResponseJSONValueList(platform::http::ResponseWriter* w, std::span<const utils::Variant> kv) {
  if (w == nullptr) return;
  WriteWithType(w, "application/json", utils::BuildJSONStringList(kv));
}

void ResponseBodyHtml(platform::http::ResponseWriter* w, std::string_view text) {
  WriteWithType(w, "text/html; charset=utf-8", text);
}

std::string StatusPageLinks(std::string_view plug_id,
                            std::initializer_list<std::pair<std::string_view, std::string_view>> links) {
  const std::string face = "/plug/" + platform::http::PathEscape(plug_id) + "/status?";
  std::string page;
  for (const auto& [query, name] : links) {
    page += utils::Sprintf("<div><a href=\"%s\">%s</a></div>", face + std::string(query), std::string(name));
  }
  return page;
}

void ResponseBodyText(platform::http::ResponseWriter* w, std::string_view text) {
  WriteWithType(w, "text/plain; charset=utf-8", text);
}

void AllowCrossAccessSet(platform::http::ResponseWriter* w) {
  if (w == nullptr) return;
  platform::http::Headers& h = w->Header();
  h.Set("Access-Control-Allow-Headers", "Origin, X-Requested-With, Content-Type, Accept");
  h.Set("Access-Control-Allow-Methods", "POST, GET, OPTIONS, DELETE");
  h.Set("Access-Control-Allow-Origin", "*");
}

std::string GetHttpClientAddr(const platform::http::Request& r) {
  const std::string& forwarded = r.headers.Get("X-Forwarded-For");
  const std::string_view first = utils::Trim(std::string_view(forwarded).substr(0, forwarded.find(',')), kSpaces);
  if (!first.empty()) return std::string(first);
  const std::string_view real = utils::Trim(r.headers.Get("X-Real-Ip"), kSpaces);
  if (!real.empty()) return std::string(real);
  return r.remote_addr;
}

void GetRequestHeader(const platform::http::Headers& headers, std::string_view separator, std::string_view line_end,
                      utils::BytesBuilder& out) {
  const auto& fields = headers.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = fields[i].first;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = fields[j].first == name;
    if (seen) continue;
    std::string values = "[";
    for (const std::string& v : headers.Values(name)) {
      if (values.size() > 1) values.push_back(' ');
      values += v;
    }
    values.push_back(']');
    out.AppendStrs(name, separator, values, line_end);
  }
}

}  // namespace PrjHttpUtils
