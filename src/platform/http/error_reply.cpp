#include "platform/http/error_reply.h"

#include <boost/beast/http/status.hpp>
#include <ostream>  // boost/core/detail/string_view.hpp needs it, and does not include it

namespace platform::http {

void Error(ResponseWriter& w, std::string_view text, int code) {
  Headers& h = w.Header();
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(code);
  std::string body(text);
  body.push_back('\n');
  w.Write(body);
}

void NotFound(ResponseWriter& w) { Error(w, "404 page not found", 404); }

std::string_view StatusText(int code) {
  namespace http = boost::beast::http;
  if (code < 100 || code > 999) return {};
  const auto status = http::int_to_status(static_cast<unsigned>(code));
  if (status == http::status::unknown) return {};
  const auto reason = http::obsolete_reason(status);
  return {reason.data(), reason.size()};
}

std::string StatusLine(int code) {
  std::string line = std::to_string(code);
  const std::string_view reason = StatusText(code);
  if (!reason.empty()) line.append(" ").append(reason);
  return line;
}

}  // namespace platform::http
