// PrjHttpUtils reply helpers: writers that answer straight to a response writer, with no
// answer-once guard (HttpRec adds that), and readers of request facts. A null writer makes
// every writer here do nothing.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text/bytes_builder.h"
#include "foundation/variant/variant.h"
#include "platform/http/headers.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "wrapper/super_value.h"

namespace PrjHttpUtils {

// "Content-Type: application/json", then value as compact JSON with non-ASCII escaped.
void ResponseJSON2(platform::http::ResponseWriter* w, const wrapper::SuperValue& value);

// "Content-Type: application/json", then one object built from the key/value pairs in order
// (keys as given, values rendered by utils::ToJSONValString).
void ResponseJSONValueList(platform::http::ResponseWriter* w, std::span<const utils::Variant> kv);
template <class... Args>
void ResponseJSONValues(platform::http::ResponseWriter* w, const Args&... kv) {
  static_assert(sizeof...(Args) % 2 == 0, "kv Pairs 长度必须是双数");
  const utils::Variant list[] = {utils::Variant(), utils::Variant(kv)...};
  ResponseJSONValueList(w, std::span<const utils::Variant>(list).subspan(1));
}

// "Content-Type: text/html; charset=utf-8", then text.
void ResponseBodyHtml(platform::http::ResponseWriter* w, std::string_view text);

// The link lines of a plug-in's status page, one "<div><a href=\"%s\">%s</a></div>" per
// (query, name) pair, each href the plug-in's own status face ("/plug/<id>/status?<query>", the
// id path-escaped), so that the links lead to that plug-in whether the page was reached as
// "/plug/<id>/status" or as "/plug/status?id=<id>".
std::string StatusPageLinks(std::string_view plug_id,
                            std::initializer_list<std::pair<std::string_view, std::string_view>> links);

// "Content-Type: text/plain; charset=utf-8", then text: every plain-text page (status texts of
// pools, hubs and plug-ins), so that a browser reads their UTF-8 as UTF-8.
void ResponseBodyText(platform::http::ResponseWriter* w, std::string_view text);

// Sets (replacing) the three cross-origin headers that allow any origin.
void AllowCrossAccessSet(platform::http::ResponseWriter* w);

// The first comma-separated element of "X-Forwarded-For", trimmed, when not empty; else
// "X-Real-Ip" trimmed, when not empty; else the peer's "host:port".
std::string GetHttpClientAddr(const platform::http::Request& r);

// One line per header name: name, separator, "[" values separated by blanks "]", line end.
void GetRequestHeader(const platform::http::Headers& headers, std::string_view separator, std::string_view line_end,
                      utils::BytesBuilder& out);

}  // namespace PrjHttpUtils
