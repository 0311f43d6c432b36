// zuknet::TcpServer: a TCP listener that keeps its accepted connections online, fans buffers
// out to all of them and disconnects the ones it must.
//
// Start runs the accept loop on a thread of its own: it listens on the address (a port alone,
// ":port", listens on every interface; a listen that fails is reported to OnErr, each new cause
// once (listen_failures.h), and tried again every 10 seconds until it succeeds or the server stops), logs
// "<id>侦听地址:<addr>", and gives every accepted socket a TcpServerClientConnection with its own receive thread. There is no framing: every
// read of at most BlockRecvSize bytes is one OnRecvBufEvent call with a fresh buffer. A new
// socket must first fit the server's connection budget (platform/net/connection_budget.h: at
// most DefaultMaxConnections() at once, an eighth of them from one peer address, within the
// process's descriptor budget): one that does not is closed at once, and the first refusal of
// a run of them is logged. Before a socket is taken in, the online limit (0 = none) disconnects
// the oldest connections so that the new one fits. An accept that fails for want of
// descriptors pauses accepting for a second and is reported to OnErr once until an accept
// succeeds again. With an idle time-out, a time-wheel task checks every interval and
// disconnects connections idle for more whole seconds than the time-out, measured on the
// steady clock.
//
// Stop closes the listener (freeing the port), disconnects every connection and joins the
// accept thread and the connection threads (when called from one of those threads, it does not
// wait for that one, which is joined once it ends; see ConnThreads). A connection's thread is
// joined when the next one ends, so ended connections leave no threads behind. The threads keep the server alive while they run,
// so an owner must Stop the server before dropping it.
//
// Callbacks and LogTypeStr are set before Start. OnConnEvent and OnErr run on the accept
// thread; OnRecvBufEvent and OnDisEvent on the connection's receive thread. No lock of the
// server is held while they run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/containers/sync_map_group.h"
#include "foundation/core/error.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "platform/net/connection_budget.h"
#include "platform/net/listen_scope.h"
#include "runtime/wheel/time_wheel.h"
#include "tcp/conn_threads.h"
#include "tcp/tcp_server_connection.h"

namespace zuknet {

class TcpServer : public std::enable_shared_from_this<TcpServer> {
  struct Passkey {};

 public:
  using ConnRef = std::shared_ptr<TcpServerClientConnection>;
  static constexpr size_t BlockRecvSize = 1024;
  // The default cap of connections at once: half the process's peer descriptor budget, at most
  // 4096 (each connection also costs a thread).
  static size_t DefaultMaxConnections();

  TcpServer(Passkey, std::string id);
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  std::function<void(const ConnRef& conn, utils::Bytes buf)> OnRecvBufEvent;
  std::function<void(const ConnRef& conn)> OnDisEvent;
  std::function<void(const ConnRef& conn)> OnConnEvent;
  std::function<void(const std::shared_ptr<TcpServer>& server, const utils::Error& err)> OnErr;
  std::string LogTypeStr;

  // For tests, before Start: the clock of connection times, idle checks and the accept loop's
  // pauses before a failed listen or accept is tried again (default: the system clock) and the wheel of the idle-check task (default: the default wheel).
  void ConfigClock(std::shared_ptr<const utils::Clock> clock) { clock_ = std::move(clock); }
  void ConfigWheel(utils::TimeWheelRef wheel) { wheel_ = std::move(wheel); }

  void Start();      // the accept loop on a new thread; nothing when started
  void StartSync();  // the accept loop in the calling thread, until Stop
  void Stop();       // nothing when not started
  // A different address is stored (and a started server moves to it); false when equal. The
  // ports the server may bind are stored either way and checked at every listen.
  bool SetAddress(const std::string& addr, platform::net::ListenScope scope);
  // The idle time-out in seconds (0 or less: none). The first time-out of at least one second
  // sets the check interval to half of it when no interval was set.
  bool ConfigKickTimeOut(int secs);
  bool ConfigCheckTimeoutInterval(int secs);
  bool SetMaxOnline(uint32_t n);  // false when equal
  // The budget's cap of connections at once (0: the default); the share of one peer follows.
  void SetMaxConnections(size_t n);
  void SetMonitorFlag(int flag) { monitorFlag_.store(flag, std::memory_order_relaxed); }
  void SetUseQueueSend(bool on) { useQueueSend_.store(on, std::memory_order_relaxed); }

  // Send on every online connection; the number of connections whose Send failed. With queued
  // sending it never waits for a receiver: one that does not keep up fills its own queue.
  int Send2All(const SharedBytes& buf);
  void DisconnectAll();
  // fn on the online connections in handle order until it returns false; the number of calls
  // that returned true.
  int RangeOnlineList(const std::function<bool(const ConnRef&)>& fn) const;
  ConnRef FindConnByHandle(uint32_t handle) const;
  bool RequestDisByHandle(uint32_t handle, const std::string& reason);

  // "finished/started r:in flight" of the socket writes.
  std::string GetSendStatus() const;
  const std::string& GetId() const { return id_; }
  std::string GetAddr() const;
  uint16_t GetListenPort() const;  // the bound port while listening, else 0
  bool GetListening() const { return GetListenPort() != 0; }
  // Why the last listen of the running loop failed; no error once it listens (or before it tried).
  utils::Error GetLastListenError() const;
  uint32_t GetMaxOnline() const { return maxOnline_.load(std::memory_order_relaxed); }
  int GetMonitorFlag() const { return monitorFlag_.load(std::memory_order_relaxed); }
  bool GetUseQueueSend() const { return useQueueSend_.load(std::memory_order_relaxed); }
  bool GetActive() const { return startFlag_.load(std::memory_order_acquire) == 1; }
  uint32_t GetOnlineCnt() const { return onlineCount_.load(std::memory_order_relaxed); }
  const utils::Clock& clock() const { return *clock_; }

 private:
  friend class TcpServerClientConnection;
  friend std::shared_ptr<TcpServer> NewTcpServerEx(std::string id);
  struct AcceptRun;

  std::shared_ptr<AcceptRun> Begin();
  void AcceptLoop(const std::shared_ptr<AcceptRun>& run);
  // The place of a new connection from remote in the budget; empty (and logged once per run of
  // refusals) when it has none.
  platform::net::ConnectionBudget::Ticket Admit(const std::string& remote);
  void TakeIn(platform::net::Socket socket, const std::string& remote, platform::net::ConnectionBudget::Ticket ticket);
  void ApplyOnlineLimit();
  void StartIdleCheck();  // with life_mu_ held
  bool RunIdleCheck(int generation);
  void addOnline(const ConnRef& conn);
  void removeOnline(const ConnRef& conn);
  // Joins the accept and connection threads (not the calling one), at most kThreadsWait.
  void JoinThreads();
  // Adds to the writes started (sendCnt0) and finished (sendCnt1); a batch cut short by a
  // failure takes back the writes it never started.
  void CountWrites(int started, int finished);
  std::string MonitorId(uint32_t handle, const char* kind) const;

  const std::string id_;
  const uint32_t dna_;
  std::shared_ptr<const utils::Clock> clock_;
  utils::TimeWheelRef wheel_;

  std::atomic<int32_t> sendCnt0_{0};
  std::atomic<int32_t> sendCnt1_{0};
  std::atomic<int32_t> startFlag_{0};
  std::atomic<uint32_t> maxOnline_{0};
  std::atomic<int> monitorFlag_{0};
  std::atomic<bool> useQueueSend_{false};
  std::atomic<int> timeoutSecKick_{0};
  std::atomic<int> checkTimeoutIntervalDNA_{0};
  std::atomic<uint32_t> onlineCount_{0};
  const std::shared_ptr<platform::net::ConnectionBudget> budget_;
  utils::GSyncMapGroup onlineConnections_;

  mutable std::mutex life_mu_;  // guards the fields below; never held while waiting for a thread
  std::string addr_;
  platform::net::ListenScope scope_;
  int64_t checkTimeoutIntervalSecs_ = 0;
  std::shared_ptr<AcceptRun> run_;
  uint16_t listenPort_ = 0;
  utils::Error lastListenErr_;

  ConnThreads threads_;  // the accept thread and the connection threads
};

std::shared_ptr<TcpServer> NewTcpServerEx(std::string id);

}  // namespace zuknet
