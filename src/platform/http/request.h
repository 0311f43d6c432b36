// platform::http::Request: one request as the server read it, whole: the body has been read
// (within the server's body limit) before the handler is called. A handler may change fields;
// a router mounted below a prefix, for instance, writes a shortened path back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/http/headers.h"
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
  std::string body;
  int64_t content_length = -1;  // the declared body length; -1 when not declared (chunked)
  std::string remote_addr;      // the peer as "host:port"
};

}  // namespace platform::http
