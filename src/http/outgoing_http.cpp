#include "http/outgoing_http.h"

#include "foundation/variant/sprintf.h"
#include "value/json_reader.h"

namespace PrjHttpClt {

using utils::Error;
using wrapper::SuperValue;

namespace {

bool IsRefusal(int status) { return status == 404 || status == 503; }

}  // namespace

const platform::http::ClientOptions& SharedClientOptions() {
  static const platform::http::ClientOptions options = [] {
    platform::http::ClientOptions o;
    o.connect_timeout = std::chrono::seconds(10);
    o.timeout = std::chrono::seconds(30);
    o.max_reply_bytes = 8 * 1024 * 1024;
    return o;
  }();
  return options;
}

const platform::http::Client& SharedClient(platform::net::PeerScope peers) {
  static const platform::http::Client any(SharedClientOptions());
  static const platform::http::Client other_hosts_only = [] {
    platform::http::ClientOptions o = SharedClientOptions();
    o.peers = platform::net::PeerScope::kOtherHostsOnly;
    return platform::http::Client(o);
  }();
  return peers == platform::net::PeerScope::kAny ? any : other_hosts_only;
}

std::chrono::milliseconds SharedClientHopTimeout() {
  return SharedClientOptions().connect_timeout + SharedClientOptions().timeout;
}

std::string StatusText(const platform::http::ClientReply& reply) {
  return std::to_string(reply.status) + " " + reply.reason;
}

Error Post(const std::string& url, platform::net::PeerScope peers, std::string_view body,
           std::string_view content_type, platform::http::ClientReply& reply) {
  return SharedClient(peers).Post(url, content_type, body, reply);
}

utils::Result<SuperValue> GetUrlAsJSON(const std::string& url, platform::net::PeerScope peers) {
  platform::http::ClientReply reply;
  if (Error error = SharedClient(peers).Get(url, reply)) return {{}, error};
  if (IsRefusal(reply.status)) return {{}, Error::New(StatusText(reply))};
  if (qjsvalue::JsonMayHoldMoreValuesThan(reply.body, kMaxReplyValues)) {
    return {{}, Error::New(utils::Sprintf("reply holds more than %d JSON values", kMaxReplyValues))};
  }
  auto [value, err] = wrapper::NewSVFromBuf(reply.body);
  if (err) return {{}, err};
  if (!value) return {{}, Error::New(utils::Sprintf("非法的响应数据:%s", reply.body))};
  if (value.AsInt64("code", 0) == -1) return {value, Error::New(value.AsString("msg"))};
  return {value, {}};
}

utils::Result<std::string> PostRawBuf(const std::string& url, platform::net::PeerScope peers,
                                      std::string_view body, std::string_view content_type) {
  platform::http::ClientReply reply;
  if (Error err = Post(url, peers, body, content_type, reply)) return {{}, err};
  if (reply.status != 200) return {{}, Error::New(StatusText(reply))};
  return {std::move(reply.body), {}};
}

}  // namespace PrjHttpClt
