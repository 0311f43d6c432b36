// zuknet::TcpServerClientConnection: one accepted connection of a TcpServer.
//
// The connection's receive thread (started by the server) owns the socket. It reads at most
// TcpServer::BlockRecvSize bytes at a time and hands every read, as a fresh buffer of exactly
// the bytes read, to the server's OnRecvBufEvent; when the socket fails it stops the send
// queue, closes the socket and leaves the server's online map (OnDisEvent). Other threads never close the socket:
// RequestDisconnect shuts it down, which wakes the receive thread and any waiting write.
//
// Sending: with the server's queued sending on, Send writes at once what the socket takes when
// nothing is queued or being written (never waiting), and queues the rest for the connection's one
// send worker (at most 1024 buffers and 1 MiB wait; they go out in queue order; a sender never
// waits for the receiver: a full queue refuses the new buffer with "队列超过堆积数量[1024]！",
// see TcpSendQueue); the worker writes everything queued with
// one gathered write. Otherwise Send writes at once in the caller's thread. Writes to one connection
// never interleave, and every write writes the whole buffer or fails. Buffers are shared, not
// copied: a buffer must not change once it has been handed over.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "platform/net/shutdown_latch.h"
#include "platform/net/socket.h"
#include "runtime/core/monitor_speed_rec.h"
#include "tcp/tcp_send_queue.h"

namespace zuknet {

class TcpServer;

class TcpServerClientConnection : public utils::Object {
  struct Passkey {};

 public:
  TcpServerClientConnection(Passkey, platform::net::Socket socket, std::string remote,
                            std::shared_ptr<TcpServer> owner);

  uint32_t GetHandle() const { return handle_; }
  const std::string& GetRemoteAddr() const { return remoteAddr_; }
  utils::Time GetConnectedTime() const;
  std::string GetDisReason() const;
  std::string GetLastWarning() const;
  // The latest of the connect, last read and last write times (wall clock); zero when none.
  utils::Time GetLastActivityT() const;
  // How long the connection has been idle, measured on the server's steady clock.
  utils::Duration GetTimeOut() const;
  int64_t GetSendBytes() const { return sendbytes_.load(std::memory_order_relaxed); }
  int64_t GetRecvBytes() const { return recvbytes_.load(std::memory_order_relaxed); }
  // Buffers the send queue refused because it was full (a receiver that fell behind).
  uint64_t GetDroppedCount() const;
  const std::shared_ptr<utils::MonitorSpeedSizeRec>& SendMonitor() const { return sendMonitor_; }
  const std::shared_ptr<utils::MonitorSpeedSizeRec>& RecvMonitor() const { return recvMonitor_; }
  bool Closed() const { return closeFlag_.load(std::memory_order_acquire) == 1; }
  // "状态:在线, 连接时长:%s,sendbytes:%s, recvbytes:%s", or "状态:离线(%s), ..." once closed.
  std::string Status() const;

  // Queued when the server sends through queues, else written at once.
  utils::Error Send(SharedBytes buf);
  // Writes now, in the calling thread; "连接已经关闭" once a disconnect was requested.
  std::pair<int, utils::Error> DirectlySendBuffer(const SharedBytes& buf);
  // Queue buf for the send worker. PostSendBuffer also records a refusal in GetLastWarning.
  // done runs once per accepted buffer: after its write, or with count 0 and "连接已经关闭" when
  // the connection closed before the buffer went out.
  utils::Error PostSendBuffer(SharedBytes buf);
  utils::Error PostSendBufferFunc(SharedBytes buf, SendDoneFunc done);
  utils::Error PostSendBufferFunc2(SharedBytes buf, SendDoneFunc2 done);

  // Shuts the socket down; the first reason given is kept. The connection leaves the online
  // map once its receive thread has seen the closed socket.
  void RequestDisconnect(const std::string& reason);

 private:
  friend class TcpServer;

  // The receive thread: reads until the socket fails, then closes the connection.
  void Run();
  void MarkConnected();
  void Close();
  // The steady time of the last activity; none when nothing happened yet.
  std::optional<utils::SteadyTime> LastActivitySteady() const;
  // The send queue, made on first use; none with err once closed or when no thread could start.
  std::shared_ptr<TcpSendQueue> CheckStartTask(utils::Error& err);
  utils::Error Post(SharedBytes buf, SendDoneFunc2 done);
  void RecordWarning(const utils::Error& err);  // as GetLastWarning shows it
  // The send worker's round: writes the batch at once and answers each entry's done callback.
  void OnSendQueueWork(std::vector<TcpSendQueue::Entry>& batch);
  // A sender's write on an idle queue: what the socket takes now; the bytes left to queue.
  size_t TryWriteNow(const SharedBytes& buf);
  // Records a successful write of size bytes that completed items buffers.
  void CountSent(size_t size, size_t items);

  const uint32_t handle_;
  const std::string remoteAddr_;
  const std::shared_ptr<TcpServer> owner_;
  const std::shared_ptr<utils::MonitorSpeedSizeRec> sendMonitor_;
  const std::shared_ptr<utils::MonitorSpeedSizeRec> recvMonitor_;

  platform::net::Socket socket_;  // closed by the receive thread only, under write_mu_
  platform::net::ShutdownLatch latch_;
  std::mutex write_mu_;  // one write at a time; guards the use of socket_ by writers

  std::atomic<int> closeFlag_{0};
  std::atomic<int64_t> sendbytes_{0};
  std::atomic<int64_t> recvbytes_{0};

  mutable std::mutex mu_;  // guards the fields below
  std::string disReason_;
  std::string lastWarning_;
  int64_t lastWarningSec_ = 0;    // the Unix second of lastWarning_'s time
  utils::Error lastWarningError_;  // and its error
  utils::Time connecttime_, distime_, lastsendtime_, lastrecvtime_;
  std::optional<utils::SteadyTime> connectSteady_, lastSendSteady_, lastRecvSteady_;

  mutable std::mutex queue_mu_;  // guards the two fields below
  std::shared_ptr<TcpSendQueue> sendTask_;
  bool queueClosed_ = false;  // set when the connection closed: no queue is made any more
};

}  // namespace zuknet
