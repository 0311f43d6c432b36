// platform::http::Client: a small synchronous HTTP/1.1 client for GET and POST over http:// and
// https://. Each request opens one connection, sends one request ("Connection: close") and reads
// the whole reply, within the connect time-out (the TLS handshake included) and then the
// exchange time-out, and refuses a reply larger than the cap. An https:// peer must present a
// certificate for the URL's host that the system trust store vouches for (tls/tls_stream.h).
//
// Redirects (301, 302, 303, 307, 308 with a Location) are followed at most 10 times, each hop
// with its own time-outs, always with the same method and body: GET and HEAD follow all five,
// any other method (POST, PUT, ...) only 307 and 308. Browsers would turn such a request into a
// GET without body on 301, 302 and 303, whose reply says nothing of the data sent, so there the
// redirect is the reply. A redirect from https:// to http:// is refused, and the caller's Host,
// Authorization and Cookie headers are not sent on to another host (another scheme, host or
// port). Any other status is a reply, not an error.
//
// A URL with user information (http://user:password@host/) is sent with the header
// "Authorization: Basic base64(user:password)" of its percent-decoded user and password, unless
// the caller's headers hold an Authorization of their own; like any Authorization it follows
// redirects to the same scheme, host and port only. A redirect's Location never adds
// credentials of its own.
// A Client holds only its options and may be used from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/net/local_address.h"
#include "platform/os/error.h"

namespace platform::http {

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // Sending the request and receiving the whole reply. Zero: no limit.
  std::chrono::milliseconds timeout{30'000};
  uint64_t max_reply_bytes = 8 * 1024 * 1024;  // of the body
  size_t max_header_bytes = 64 * 1024;
  // Checked at every hop's connect, so a redirect cannot lead where the first URL could not.
  net::PeerScope peers = net::PeerScope::kAny;
};

// When a call fails after the status line and the headers arrived (a body cut short, over the
// cap or too slow), status, reason and headers hold them; after any earlier failure status is 0.
struct ClientReply {
  int status = 0;
  std::string reason;  // the reason phrase as the server sent it
  Headers headers;
  std::string body;
};

class Client {
 public:
  explicit Client(ClientOptions options = {}) : options_(options) {}

  // Each fills reply (the last hop's), or fails with the failure of the hop that failed:
  // `GET "http://...": read: i/o timeout`. Its kind is the cause's: kInvalidInput for a URL,
  // a header or a reply that does not read, what net::Connect and the TLS handshake gave
  // (kRefused for a closed port or a peer out of scope, kTimeout, ...), kTimeout past a
  // deadline, kEndOfStream for a reply cut short, kOutOfRange for a reply over the caps or
  // too many redirects, kRefused for a redirect that leaves https, kConnection for a connection
  // lost on the way.
  os::Error Get(const std::string& url, ClientReply& reply, const Headers& headers = {}) const;
  os::Error Post(const std::string& url, std::string_view content_type, std::string_view body,
                 ClientReply& reply, const Headers& headers = {}) const;
  // headers may set Host; Content-Length is the body's own.
  os::Error Do(std::string_view method, const std::string& url, const Headers& headers,
               std::string_view body, ClientReply& reply) const;

 private:
  os::Error Exchange(std::string_view method, const std::string& url, const Headers& headers,
                     std::string_view body, ClientReply& reply) const;

  ClientOptions options_;
};

}  // namespace platform::http
