// zuknet::ProxyTcp: a TCP port forwarder. It listens on a frontend address and gives every
// client it accepts a connection of its own to the backend address, then copies bytes both ways
// (each read takes what the socket holds, up to TcpReadSize's bound; no framing). A side that ends its sending
// (end-of-stream, a half-close) is passed on: the other side's socket is shut for writing and
// the opposite direction goes on, so a client that sends its request and half-closes still
// gets the whole reply; the link ends when both directions have ended ("EOF"), or when the
// direction still open has carried nothing for kLinger after the other ended ("linger": a
// client gone and a backend that stays silent do not hold two descriptors and two threads until
// the backend closes; kLinger is read on the forwarder's clock, see ConfigClock). A side that
// takes no byte for WriteStall while bytes wait for it ends the link too (a backend that stops
// reading would otherwise hold a client that left, whose end waits behind the bytes it sent, for
// as long as the backend stays). A read or write error in
// either direction closes both sockets at once. Each forwarded pair is a
// ProxyTcpRec, kept in the session map under its session id while it forwards.
//
// Open runs the accept loop in the calling thread until Close; Start runs it on a thread of its
// own. A failed listen is reported to OnErrFunc and tried again every 10 seconds; a failed
// accept is reported, the listener closed, and a new one made after the same pause (both read
// on the forwarder's clock). A client
// whose backend cannot be reached is closed at once and OnErrFunc gets the connect error. A new
// frontend address applies at the next listen (BreakConnect forces one), a new backend address
// to the next client.
//
// Close ends everything: the listener (its port is free once Close returns), the connections
// that forward (reason "STOP") and the connects in progress; it joins the accept thread and
// every connection thread, unless it is called on one of them (from a hook), where it only asks
// them to end (they are joined by a later Close or when the forwarder is dropped; a connection's
// thread is also joined once the next connection ends, see ConnThreads). Clients are served
// within a connection budget (platform/net/connection_budget.h: at most DefaultMaxLinks() at
// once, an eighth of them from one peer address, two descriptors each from the process's
// budget); a link counts until its sockets are closed. A client beyond that is closed at once,
// and the first of a run of refusals is reported to OnErrFunc. An accept that fails for want
// of descriptors keeps the listener, pauses a second and is reported once until an accept
// succeeds again.
//
// Hooks are set before Open/Start and must not block. OnListenSucc, OnListenFail and OnErrFunc
// of listening run on the accept thread; OnHandleFrontendConnFunc on the accept thread too; OnFrontendRecv
// on the client-to-backend copy, OnBackendRecv and OnBackendRecvBufConvert on the
// backend-to-client copy; OnDisconnected and the connect error on the connection's own thread.
// No lock of the forwarder is held while a hook runs. The threads keep the forwarder alive
// while they run, so an owner must Close it before dropping it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/containers/sync_map_group.h"
#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "platform/net/connection_budget.h"
#include "platform/net/listen_scope.h"
#include "platform/net/local_address.h"
#include "platform/net/shutdown_latch.h"
#include "platform/net/socket.h"
#include "tcp/conn_threads.h"
#include "tcp/loop_stop.h"

namespace zuknet {

class ProxyTcp;

// One forwarded connection. Its sockets belong to the connection's thread; RequestDisconnect
// shuts them down from any thread, which ends both copy directions.
class ProxyTcpRec : public utils::Object {
  struct Passkey {};

 public:
  ProxyTcpRec(Passkey, std::string frontendRemote);

  // The first reason is kept; every call shuts both sockets down.
  void RequestDisconnect(const std::string& reason);

  // "<12 random characters>_<object number>".
  const std::string& SessionId() const { return sessionid_; }
  // The client's address and the backend's address as connected ("host:port").
  const std::string& FrontendRemoteAddr() const { return frontendRemote_; }
  std::string BackendRemoteAddr() const;
  // Bytes written towards the client (read from the backend) and towards the backend.
  int64_t FrontendRecvSize() const { return frontend_recvsize_.load(std::memory_order_relaxed); }
  int64_t BackendRecvSize() const { return backend_recvsize_.load(std::memory_order_relaxed); }
  std::string GetDisReason() const;

 private:
  friend class ProxyTcp;

  std::atomic<int32_t> disFlag_{0};
  const std::string frontendRemote_;
  std::atomic<int64_t> frontend_recvsize_{0};
  std::atomic<int64_t> backend_recvsize_{0};
  const std::string sessionid_;
  platform::net::ShutdownLatch frontLatch_;  // the client socket
  platform::net::ShutdownLatch backLatch_;   // the backend socket, and its connect

  mutable std::mutex mu_;  // guards the fields below
  std::string backendRemote_;
  std::string disReason_;
};

class ProxyTcp : public std::enable_shared_from_this<ProxyTcp> {
  struct Passkey {};

 public:
  using RecRef = std::shared_ptr<ProxyTcpRec>;
  // The default cap of links at once (each costs two descriptors and two threads): as many as
  // a quarter of the process's peer descriptor budget holds, at most 1024, so that the TCP
  // server's half and this quarter leave the HTTP listeners a quarter.
  static size_t DefaultMaxLinks();
  static constexpr std::chrono::seconds kLinger{30};
  // Set-up time: how long a side may take no byte while bytes wait for it.
  std::chrono::milliseconds WriteStall{std::chrono::seconds(60)};
  // For tests, before Open/Start: the clock of the linger and of the accept loop's pauses
  // (default: the system clock).
  void ConfigClock(std::shared_ptr<const utils::Clock> clock) { clock_ = std::move(clock); }

  explicit ProxyTcp(Passkey);
  ProxyTcp(const ProxyTcp&) = delete;
  ProxyTcp& operator=(const ProxyTcp&) = delete;

  std::function<void(const utils::Error& err)> OnErrFunc;
  std::function<void()> OnListenSucc;
  std::function<void(const utils::Error& err)> OnListenFail;  // before OnErrFunc gets the same error
  // Non-zero: the owner has taken the accepted socket (moved it out to keep it).
  std::function<int(platform::net::Socket& client)> OnHandleFrontendConnFunc;
  std::function<void(const RecRef& rec, const utils::Bytes& buf)> OnFrontendRecv;
  std::function<void(const RecRef& rec, const utils::Bytes& buf)> OnBackendRecv;
  // What is written to the client in place of the bytes read from the backend.
  std::function<utils::Bytes(const RecRef& rec, utils::Bytes buf)> OnBackendRecvBufConvert;
  std::function<void(const RecRef& rec)> OnDisconnected;

  void Open();   // the accept loop in the calling thread until Close; nothing while running
  void Start();  // the accept loop on a new thread; nothing while running
  void Close();  // nothing when not running
  // Closes the listener only; the running loop listens again at once.
  void BreakConnect();

  // false when equal; the ports the frontend may bind are stored either way and checked at
  // every listen.
  bool SetFrontendAddr(const std::string& addr, platform::net::ListenScope scope);
  // false when equal; the peers the backend may be is stored either way.
  bool SetBackendAddr(const std::string& addr, platform::net::PeerScope scope);
  std::string GetFrontendAddr() const;
  std::string GetBackendAddr() const;
  bool GetActive() const;
  uint16_t GetListenPort() const;  // the bound port while listening, else 0
  int32_t GetOnlineCnt() const { return OnlineCnt_.load(std::memory_order_relaxed); }
  // Listens that failed so far, each counted once its hooks (OnListenFail, OnErrFunc) returned.
  int64_t ListenFailures() const { return listen_failures_.load(std::memory_order_acquire); }
  // The forwarded connection of a session id; null when there is none.
  RecRef FindSession(const std::string& sessionid) const;

 private:
  friend std::shared_ptr<ProxyTcp> NewProxyTcp();
  // One run of the accept loop: a Start right after a Close never shares it with the old loop.
  using AcceptRun = LoopStop;

  std::shared_ptr<AcceptRun> Begin();
  void AcceptLoop(const std::shared_ptr<AcceptRun>& run);
  bool CheckFrontend(AcceptRun& run, platform::net::Socket& listener);
  void TakeIn(const std::shared_ptr<AcceptRun>& run, platform::net::Socket client, const std::string& remote);
  void ServeClient(const RecRef& rec, platform::net::Socket& front);
  utils::Error DoProxyConnect(const RecRef& rec, platform::net::Socket& back);
  void Forward(const RecRef& rec, int front, int back);
  // Admits a client into the budget; empty, and reported once per run of refusals, when it
  // does not fit.
  platform::net::ConnectionBudget::Ticket Admit(const std::string& remote);
  void LeaveLink(const RecRef& rec);
  void ReportErr(const utils::Error& err);

  std::atomic<int32_t> OnlineCnt_{0};
  std::atomic<int64_t> listen_failures_{0};
  std::shared_ptr<const utils::Clock> clock_;
  const std::shared_ptr<platform::net::ConnectionBudget> budget_;
  utils::GSyncMapGroup sessions_;

  mutable std::mutex mu_;  // guards the fields below; never held while a hook runs
  std::string frontend_addr_;
  platform::net::ListenScope frontend_scope_;
  std::string backend_addr_;
  platform::net::PeerScope backend_scope_ = platform::net::PeerScope::kAny;
  std::shared_ptr<AcceptRun> run_;
  uint16_t listenPort_ = 0;
  std::set<RecRef> links_;  // every client whose thread runs: connecting or forwarding

  ConnThreads threads_;  // the accept thread and the connection threads
};

std::shared_ptr<ProxyTcp> NewProxyTcp();

}  // namespace zuknet
