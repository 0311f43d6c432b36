// platform::http::Request: one request as the server read it: start line and headers, and the
// body still unread (request_body.h), so that no handler holds more of it than it chooses. A
// handler may change fields; a router mounted below a prefix, for instance, writes a shortened
// path back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/headers.h"
#include "platform/http/request_body.h"
#include "platform/http/url.h"

namespace platform::http {

struct Request {
  std::string method;     // "GET", "POST" ...
  std::string target;     // the request target exactly as received
  std::string path;       // the target's path, percent-decoded
  std::string raw_query;  // the target's query, still encoded
  QueryValues query;      // raw_query decoded; pairs with bad escapes are left out
  int version = 11;       // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  std::shared_ptr<BodyReader> body;  // null: no body
  int64_t content_length = -1;  // the declared body length; -1 when not declared (chunked)
  bool body_too_large = false;  // ReadBody met more than its cap
  std::string remote_addr;      // the peer as "host:port"
};

}  // namespace platform::http
