// PrjHttpClt: the outgoing HTTP calls of the plug-ins, all through one shared client.
//
// The client speaks http:// and https:// (peers verified against the system trust store),
// connects within 10 s (TLS handshake included), gives up on a reply that has not arrived whole
// within 30 s, and refuses a reply body larger than 8 MiB, so that no endpoint can hold a
// plug-in's worker for ever or make it read without bound. It follows up to 10 redirects, never
// from https:// to http://, and a POST only where it goes on as the same POST (307, 308): a 301,
// 302 or 303 is the reply to a POST (platform/http/client.h). The functions below judge the last
// reply.
//
//   GetUrlAsJSON  GET the URL and read the system's reply envelope:
//                 status 404 or 503        error "<code> <reason>", no value, body unread
//                 more than kMaxReplyValues JSON values   "reply holds more than N JSON values"
//                 body not JSON            the reader's error, no value
//                 body holds no value      "非法的响应数据:%s" with the body
//                 "code" -1                the value AND an error with its "msg"
//                 anything else            the value, no error (500 included: the body decides)
//   PostRawBuf    POST the bytes with the content type; status 200 gives the reply body, any
//                 other status the error "<code> <reason>" and no bytes.
//   Post          the POST itself, for callers that judge the reply on their own.
//
// peers: whom the URL may reach, at its first hop and at every redirect (a URL that a remote
// manager chose never reaches this machine: platform/net/local_address.h).
// Every error of the transport names the method and the URL; callers that log it mask secrets.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "platform/http/client.h"
#include "platform/net/local_address.h"
#include "wrapper/super_value.h"

namespace PrjHttpClt {

// The most values a JSON reply may hold (its tree takes some 100 bytes a value).
inline constexpr size_t kMaxReplyValues = 256 * 1024;

// The client every plug-in shares, for URLs that may reach peers.
const platform::http::Client& SharedClient(platform::net::PeerScope peers);
// The longest one request to one peer of the shared client may take: its connect and reply
// time-outs together (a redirect starts the next hop with time-outs of its own).
std::chrono::milliseconds SharedClientHopTimeout();

// "<code> <reason>", the status line as the server sent it ("503 Service Unavailable").
std::string StatusText(const platform::http::ClientReply& reply);

utils::Result<wrapper::SuperValue> GetUrlAsJSON(const std::string& url, platform::net::PeerScope peers);
utils::Result<std::string> PostRawBuf(const std::string& url, platform::net::PeerScope peers,
                                      std::string_view body, std::string_view content_type);
// The transport's error, or none with the reply filled. A failure after the status line and the
// headers had arrived leaves them in reply (status not 0).
utils::Error Post(const std::string& url, platform::net::PeerScope peers, std::string_view body,
                  std::string_view content_type, platform::http::ClientReply& reply);

}  // namespace PrjHttpClt
