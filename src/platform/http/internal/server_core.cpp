#include "platform/http/internal/server_core.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/http/internal/connection.h"
#include "platform/http/serve_mux.h"
#include "platform/net/peer_addr.h"
#include "platform/os/locked_field.h"
#include "platform/os/malloc_arenas.h"

namespace platform::http::internal {
namespace {

// What Wait tells after Stop, and Start on a server already stopped.
os::Error ServerClosed() { return os::Error::New(os::ErrorKind::kCancelled, "server closed"); }

// Pause after a passing accept failure (out of descriptors, for one).
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

thread_local const ServerCore* t_serving_core = nullptr;

size_t PeerShare(const ServerOptions& o) {
  if (o.max_per_peer > 0) return o.max_per_peer;
  return net::DefaultPeerShare(o.max_connections);
}

// Tells a client that got no slot why, without serving its request; the caller's socket closes.
void Refuse(net::Socket socket) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Connection: close\r\nContent-Length: 20\r\n\r\n503 server is busy\r\n";
  (void)::send(socket.fd(), kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(socket.fd(), SHUT_WR);
  // What already arrived is read, so that closing does not reset the connection before the
  // client has the reply; nothing is waited for.
  char sink[4096];
  for (int i = 0; i < 16 && ::recv(socket.fd(), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
}

Handler OrDefaultRouter(Handler handler) {
  if (handler) return handler;
  return [](ResponseWriter& w, Request& r) { DefaultServeMux().ServeHTTP(w, r); };
}

}  // namespace

ServerCore::ServerCore(ServerOptions options)
    : options_(std::move(options)), handler_(OrDefaultRouter(options_.handler)),
      budget_(net::ConnectionBudget::New({options_.max_connections, PeerShare(options_), 1})) {}

os::Error ServerCore::Start() {
  std::lock_guard thread_lock(thread_mu_);
  {
    std::lock_guard lock(mu_);
    if (started_) return os::Error::New(os::ErrorKind::kAlreadyExists, "server already started");
    if (stopping_) return ServerClosed();
    started_ = true;
  }
  net::Socket listener;
  os::Error error = net::Listen(options_.addr, listener);
  if (!error) {
    std::lock_guard lock(mu_);
    if (stopping_) {
      error = ServerClosed();  // stopped while listening: the listener closes unused
    } else {
      addr_ = net::LocalAddr(listener.fd());
      port_ = net::LocalPort(listener.fd());
      listen_fd_ = listener.fd();
    }
  }
  if (!error) {
    auto self = shared_from_this();
    const int fd = listener.Release();
    error = accept_thread_.Start("http-accept", os::kSmallStack,
                                 [self, fd] { self->AcceptLoop(net::Socket(fd)); });
    if (error) listener = net::Socket(fd);
  }
  if (error) {
    std::lock_guard lock(mu_);
    listen_fd_ = -1;
    if (!end_reason_) end_reason_ = error;
    stopping_ = ended_ = true;
    cv_.notify_all();
  }
  return error;
}

void ServerCore::Signal(const os::Error& reason) {
  std::lock_guard lock(mu_);
  if (!end_reason_) end_reason_ = reason;
  stopping_ = true;
  if (listen_fd_ >= 0) net::Shutdown(listen_fd_);
  for (const auto& [id, c] : connections_) {
    if (c.fd >= 0) net::Shutdown(c.fd);
  }
  cv_.notify_all();
}

void ServerCore::Stop(bool releasing) {
  Signal(ServerClosed());
  std::lock_guard lock(thread_mu_);
  if (t_serving_core == this) {
    // Joining from here would wait for this very thread.
    if (releasing) accept_thread_.Detach();
    return;
  }
  accept_thread_.Join();
}

os::Error ServerCore::Wait() {
  std::unique_lock lock(mu_);
  if (!started_) return os::Error::New(os::ErrorKind::kOther, "server not started");
  cv_.wait(lock, [&] { return ended_; });
  return end_reason_;
}

std::string ServerCore::Addr() const { return os::ReadLocked(mu_, addr_); }

bool ServerCore::OnServingThread() const { return t_serving_core == this; }

uint16_t ServerCore::Port() const { return os::ReadLocked(mu_, port_); }

void ServerCore::AcceptLoop(net::Socket listener) {
  os::Error reason = ServerClosed();
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] {
        return stopping_ || budget_->Live() < options_.max_connections || reserve_live_ < options_.loopback_reserve;
      });
      if (stopping_) break;
    }
    JoinFinished();
    net::Socket socket;
    std::string remote;
    os::Error error;
    const net::AcceptStatus status = net::Accept(listener, socket, remote, error);
    if (status == net::AcceptStatus::kAccepted) {
      StartConnection(std::move(socket), std::move(remote));
    } else if (status == net::AcceptStatus::kRetry) {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, kAcceptRetryPause, [&] { return stopping_; });
    } else {
      if (status == net::AcceptStatus::kFailed) reason = error;
      break;
    }
  }
  {
    std::lock_guard lock(mu_);
    listen_fd_ = -1;
  }
  listener.Close();
  Signal(reason);
  JoinAll();
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

void ServerCore::FreeSlot(Connection& c) {
  c.ticket.Release();
  if (c.in_reserve) --reserve_live_;
  c.in_reserve = false;
  cv_.notify_all();
}

void ServerCore::StartConnection(net::Socket socket, std::string remote) {
  uint64_t id = 0;
  {
    std::unique_lock lock(mu_);
    if (stopping_) return;
    const std::string peer = net::PeerHost(remote);
    net::ConnectionBudget::Refusal why;
    net::ConnectionBudget::Ticket ticket = budget_->Admit(peer, why);
    // The operator's address that finds the slots (or the descriptors) taken by others gets the
    // reserve; at its own share it does not (the share is judged first).
    const bool in_reserve = !ticket && why != net::ConnectionBudget::Refusal::kPeerShare &&
                            reserve_live_ < options_.loopback_reserve && net::IsOperatorHost(peer);
    if (!ticket && !in_reserve) {
      lock.unlock();
      Refuse(std::move(socket));
      return;
    }
    if (in_reserve) ++reserve_live_;
    id = ++next_id_;
    connections_.emplace(id, Connection{socket.fd(), false, std::move(ticket), in_reserve, {}});
  }
  auto self = shared_from_this();
  const int fd = socket.Release();
  os::Thread thread;
  const os::Error error =
      thread.Start("http-conn", os::kSmallStack,
                   [self, id, fd, remote = std::move(remote)] { self->Serve(id, net::Socket(fd), remote); });
  std::lock_guard lock(mu_);
  if (error) {
    // No thread to serve it: the client sees the connection close.
    FreeSlot(connections_.at(id));
    connections_.erase(id);
    net::Socket(fd).Close();
    return;
  }
  connections_.at(id).thread = std::move(thread);
}

void ServerCore::Serve(uint64_t id, net::Socket socket, const std::string& remote) {
  t_serving_core = this;
  try {
    ServeConnection(socket.fd(), remote, options_, handler_, [this, id] { ReleaseSlot(id); });
  } catch (...) {
    // A failure of the connection itself (out of memory, say) ends this connection only.
  }
  os::Thread previous;
  bool idle = false;
  {
    std::lock_guard lock(mu_);
    const auto it = connections_.find(id);
    it->second.fd = -1;
    it->second.done = true;
    FreeSlot(it->second);
    idle = budget_->Live() == 0 && reserve_live_ == 0;
    // Until the accept thread has stored this thread's handle, it joins this thread itself.
    if (it->second.thread.Joinable()) {
      previous = std::exchange(last_finished_, std::move(it->second.thread));
      connections_.erase(it);
    }
    cv_.notify_all();
  }
  socket.Close();
  // The last connection of a burst leaves: what the burst made the heap hold goes back.
  if (idle) platform::os::TrimMemorySoon();
  // previous has finished serving; it is joined here, as it goes.
}

void ServerCore::ReleaseSlot(uint64_t id) {
  std::lock_guard lock(mu_);
  const auto it = connections_.find(id);
  if (it != connections_.end()) FreeSlot(it->second);
}

void ServerCore::JoinFinished() {
  std::vector<os::Thread> finished;
  {
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second.done) {
        finished.push_back(std::move(it->second.thread));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The threads are joined here, as the vector goes.
}

void ServerCore::JoinAll() {
  std::vector<os::Thread> threads;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, c] : connections_) threads.push_back(std::move(c.thread));
  }
  threads.clear();  // joins each
  // No thread can take the last-finished place any more: each one either did so before its
  // handle was taken above, or found its handle gone.
  os::Thread last;
  std::lock_guard lock(mu_);
  connections_.clear();
  last = std::move(last_finished_);
}  // last is joined as it goes, after the lock

}  // namespace platform::http::internal
