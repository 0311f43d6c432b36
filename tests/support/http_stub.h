// HttpStub: an HTTP endpoint on 127.0.0.1 for tests of outgoing requests. It keeps every request
// it receives (method, target, headers, body) and answers each with the next scripted reply,
// repeating the last one when the script runs out (200 with an empty body when there is none).
// Port() is its port, for a TLS front (tls_peers.h).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/server.h"

namespace testsupport {

struct StubReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location{};  // a Location header when not empty
};

struct StubRequest {
  std::string method, target, content_type, body;
  platform::http::Headers headers;
};

class HttpStub {
 public:
  HttpStub() {
    platform::http::ServerOptions options;
    options.addr = "127.0.0.1:0";
    options.handler = [this](platform::http::ResponseWriter& w, platform::http::Request& r) {
      StubReply reply;
      std::string body;
      (void)platform::http::ReadBody(r, 64 * 1024 * 1024, body);
      {
        std::lock_guard lock(mu_);
        got_.push_back({r.method, r.target, r.headers.Get("Content-Type"), std::move(body), r.headers});
        if (!script_.empty()) {
          reply = script_.front();
          if (script_.size() > 1) script_.pop_front();
        }
      }
      if (!reply.content_type.empty()) w.Header().Set("Content-Type", reply.content_type);
      if (!reply.location.empty()) w.Header().Set("Location", reply.location);
      w.WriteHeader(reply.status);
      w.Write(reply.body);
    };
    server_ = std::make_unique<platform::http::Server>(std::move(options));
    if (const platform::os::Error error = server_->Start()) ADD_FAILURE() << error.Text();
  }

  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }
  int Port() const { return server_->Port(); }
  void Script(std::vector<StubReply> replies) {
    std::lock_guard lock(mu_);
    script_.assign(replies.begin(), replies.end());
  }
  std::vector<StubRequest> Got() const {
    std::lock_guard lock(mu_);
    return got_;
  }
  size_t Count() const {
    std::lock_guard lock(mu_);
    return got_.size();
  }

 private:
  mutable std::mutex mu_;
  std::deque<StubReply> script_;
  std::vector<StubRequest> got_;
  std::unique_ptr<platform::http::Server> server_;  // last: stops before the fields go
};

}  // namespace testsupport
