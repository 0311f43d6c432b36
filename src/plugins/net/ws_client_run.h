// plugins::WsClientRun: one topic client's connection loop on a thread of its own, owned by the
// plug-in that made the client.
//
// The constructor starts the loop (WsHttpClt::Start); Stop, or the destructor, stops the client
// and joins that thread. Called on the loop thread itself (a callback of the client that ends
// up stopping it, such as a command that re-configures the plug-in) the thread is let go instead:
// it ends once the callback has returned. One owner thread uses an object.
#pragma once

#include <memory>
#include <string>

#include "foundation/threads/thread.h"
#include "ws/ws_http_clt.h"

namespace plugins {

class WsClientRun {
 public:
  explicit WsClientRun(std::shared_ptr<zuknet::WsHttpClt> clt);
  ~WsClientRun() { Stop(); }
  WsClientRun(const WsClientRun&) = delete;
  WsClientRun& operator=(const WsClientRun&) = delete;

  void Stop();
  const std::shared_ptr<zuknet::WsHttpClt>& Client() const { return clt_; }

 private:
  const std::shared_ptr<zuknet::WsHttpClt> clt_;
  utils::Thread loop_;
};

}  // namespace plugins
