// The error replies that a command door publishes on a reply topic, as a python WebSocket peer
// of the test receives them (testsupport::PyWsPeer, kWsServerScript).
#pragma once

#include <string>
#include <vector>

#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace e2e {

// The "msg" texts of the next n frames on the topic resp that peer receives; fewer when no more
// come within the peer's hang guard.
inline std::vector<std::string> ReplyTexts(testsupport::PyWsPeer& peer, const std::string& resp, size_t n) {
  std::vector<std::string> texts;
  while (texts.size() < n) {
    const auto ev = peer.Next();
    if (!ev) break;
    if (ev->AsString("ev") != "recv") continue;
    auto [msg, err] = wrapper::NewSVFromBuf(ev->AsString("text"));
    if (!err && msg.AsString("__topic") == resp) texts.push_back(msg.AsString("msg"));
  }
  return texts;
}

}  // namespace e2e
