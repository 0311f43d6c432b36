// Fixtures of the WebSocket plug-in tests: a python topic-server stand-in whose frames the test
// reads one by one, a collector of hub deliveries, and a status or action face called the way
// the control service calls it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "platform/http/url.h"
#include "plugin_fixture.h"
#include "support/ws_peers.h"
#include "http/http_faces.h"
#include "http/plugin_request.h"

namespace plugtest {

// A python WebSocket server on 127.0.0.1: every text frame a client sends is read with Frame.
class WsServerPeer {
 public:
  WsServerPeer() : port_(peer_.Port()) {}
  std::string Url(const std::string& path = "/ws") const { return "ws://127.0.0.1:" + std::to_string(port_) + path; }
  int Port() const { return port_; }
  bool Opened() { return static_cast<bool>(peer_.Expect("open")); }
  bool Closed() { return static_cast<bool>(peer_.Expect("closed")); }
  // The next text frame a client sent; "<none>" after the hang guard.
  std::string Frame() {
    auto e = peer_.Expect("recv");
    return e ? e->AsString("text") : "<none>";
  }
  // The next frame as compact JSON (value trees go out indented).
  std::string Json() {
    auto [v, err] = wrapper::NewSVFromBuf(Frame());
    return err ? "<not json>" : v.AsJSONBytes(true);
  }
  void Send(const std::string& text) { peer_.Command("send", text); }
  void CloseAll() { peer_.Command("close"); }

 private:
  testsupport::PyWsPeer peer_{testsupport::kWsServerScript};
  int port_;
};

// Keeps every delivery of the subscriptions made with its callback.
class Deliveries {
 public:
  utils::SubscribeCallback Callback() {
    return [this](const Variant& sender, const std::string& topic, const Variant&, const Variant& data,
                  const Variant& tag, bool*) {
      std::lock_guard lock(mu_);
      got_.push_back({topic, sender, data, tag});
      return true;
    };
  }
  std::vector<Message> Got() const {
    std::lock_guard lock(mu_);
    return got_;
  }
  size_t Count() const { return Got().size(); }

 private:
  mutable std::mutex mu_;
  std::vector<Message> got_;
};

// The page or reply a face writes for a request with the given query ("action=1").
template <class Face>
std::string CallFace(Face& face, plgnet::HttpFaceResult (Face::*fn)(plgnet::PlgHttpRec&), const std::string& query,
                     plgnet::HttpFaceResult* result = nullptr) {
  platform::http::Request req;
  req.raw_query = query;
  (void)platform::http::ParseQuery(query, req.query);
  platform::http::ResponseRecorder w;
  auto rec = plgnet::NewPlgHttpRec(&w, &req);
  const plgnet::HttpFaceResult r = (face.*fn)(*rec);
  plgnet::ApplyHttpFaceResult(*rec, r);
  if (result != nullptr) *result = r;
  return w.body();
}

}  // namespace plugtest
