// plgnet::StopAfterReply: lets a request of a control service release that very service (an item
// of "/sys/cmd", or a reloaded file, that re-types it) and still be answered. Stopping a server
// from one of its own connection threads shuts every connection down at once, the caller's too,
// so the reply would never go out ("empty reply").
//
// While a StopAfterReply lives on a handler's thread, Defer(stop) called on that thread keeps the
// stop instead of running it. The handler answers into Reply() (held in memory); Send then copies
// that reply to the connection's writer, its secrets masked (utils::MaskSecretText: the loader's
// answers quote refused items and errors as they came), with its exact Content-Length and
// flushes it (with
// "Connection: close" when a stop waits), before it runs the stops. Stops still waiting when
// the object goes run then. One thread uses an object; scopes nest.
#pragma once

#include <functional>
#include <vector>

#include "platform/http/response_recorder.h"
#include "platform/http/response_writer.h"

namespace plgnet {

class StopAfterReply {
 public:
  StopAfterReply();
  ~StopAfterReply();
  StopAfterReply(const StopAfterReply&) = delete;
  StopAfterReply& operator=(const StopAfterReply&) = delete;

  // Keeps stop for the innermost scope of this thread; false (stop not taken) without one.
  static bool Defer(std::function<void()> stop);

  platform::http::ResponseWriter& Reply() { return reply_; }
  // Writes the reply to w, then runs the waiting stops.
  void Send(platform::http::ResponseWriter& w);

 private:
  void RunStops();

  StopAfterReply* outer_;
  platform::http::ResponseRecorder reply_;
  std::vector<std::function<void()>> stops_;
};

}  // namespace plgnet
