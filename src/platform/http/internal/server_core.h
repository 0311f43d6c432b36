// ServerCore: the shared state of one Server, owned together by the Server and by its threads,
// so a thread that outlives its Server (the Server was dropped inside a handler) still finds it.
//
// The accept thread accepts, starts one connection thread per connection (at most
// max_connections at a time, plus loopback_reserve for the operator's address, and at most the peer
// share for one peer address; a connection that a handler took over, such as a WebSocket, no
// longer counts: it has limits of its own), answers 503 to a connection over its share or over
// the slots it may take, and at the end shuts down and joins all of them; in between,
// each finishing connection thread joins the one that finished before it. Stopping shuts the listener and
// every connection socket down from outside; each socket is closed by its own thread. The
// thread of the last connection to leave (no slot taken any more) asks for the allocator's free
// memory to go back (TrimMemorySoon, malloc_arenas.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/server_options.h"
#include "platform/net/connection_budget.h"
#include "platform/net/socket.h"
#include "platform/os/error.h"
#include "platform/os/thread.h"

namespace platform::http::internal {

class ServerCore : public std::enable_shared_from_this<ServerCore> {
 public:
  explicit ServerCore(ServerOptions options);

  os::Error Start();
  // Stops the server and, unless called on one of its connection threads, waits until every
  // thread is joined. On a connection thread with releasing set (the Server goes away inside
  // one of its handlers) the accept thread is left to finish and join the rest on its own.
  void Stop(bool releasing);
  os::Error Wait();

  std::string Addr() const;
  uint16_t Port() const;
  bool OnServingThread() const;

 private:
  struct Connection {
    int fd;     // -1 once its thread closes it
    bool done;  // its thread has finished serving
    // Its place in the budget, or in the loopback reserve, until it ends or a handler takes
    // it over.
    net::ConnectionBudget::Ticket ticket;
    bool in_reserve;
    os::Thread thread;
  };

  // Begins stopping (idempotent); reason is what Wait reports unless an earlier end set one.
  void Signal(const os::Error& reason);
  void AcceptLoop(net::Socket listener);
  void StartConnection(net::Socket socket, std::string remote);
  void Serve(uint64_t id, net::Socket socket, const std::string& remote);
  // Gives back the place c holds; mu_ held.
  void FreeSlot(Connection& c);
  void ReleaseSlot(uint64_t id);
  void JoinFinished();
  void JoinAll();

  const ServerOptions options_;
  const Handler handler_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  bool stopping_ = false;
  bool ended_ = false;  // the accept thread has joined every connection
  os::Error end_reason_;
  int listen_fd_ = -1;  // while the accept thread holds the open listener
  std::string addr_;
  uint16_t port_ = 0;
  std::map<uint64_t, Connection> connections_;
  uint64_t next_id_ = 0;
  const std::shared_ptr<net::ConnectionBudget> budget_;
  size_t reserve_live_ = 0;  // connections in loopback reserve slots, not done yet
  // The last connection thread that finished; the next one to finish joins it, so finished
  // threads do not pile up unjoined between two accepts.
  os::Thread last_finished_;

  // Guards accept_thread_: held while Start launches it and while Stop joins or detaches it, so
  // a Stop racing a Start waits until the thread exists (or Start gave up) before joining.
  std::mutex thread_mu_;
  os::Thread accept_thread_;
};

}  // namespace platform::http::internal
