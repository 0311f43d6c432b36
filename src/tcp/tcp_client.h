// zuknet::TcpClt: keeps one TCP connection to an address and hands every read to a callback.
//
// Start runs the connection loop on a thread of its own. The loop connects (no time-out of its
// own), reads at most 1024 bytes at a time (or into the block OnMakeRecvBufFunc makes; a fresh,
// uninitialised one for every read) and passes each read to AfterRecvBuf as a shared buffer,
// which the callback may keep and hand on without copying it. When to dial again is the
// RedialBackoff's (redial_backoff.h): at once after a connection that lived or one the owner
// cut (RequestDisconnect), about a second after a connect that failed, and after a pause growing
// from 1 s to the cap after connections the peer closed soon; the first failure of
// each kind and the recovery are logged once under LogType. ConnectedFail still hears of every
// failed connect. An empty address never connects and is looked at again every second. There
// is no framing: one read is one callback.
//
// GetDisReason is the reason the last connection ended: the one given to RequestDisconnect,
// "STOP" from Stop, else the read error that ended it ("EOF" when the peer closed).
//
// The loop's thread owns the socket and is the only one that closes it. Stop and
// RequestDisconnect shut it down to wake the loop; Stop also aborts a name lookup or connect in
// progress and a pause, and waits for the loop to end (unless called from the loop's own
// callbacks), which never takes longer than a callback under way.
// Write may be called from any thread: writes are serialised and each writes the whole buffer
// or fails, so concurrent writers never interleave within one write.
//
// The times of connections and reads, and every pause, are read on the client's clock
// (ConfigClock; the system clock by default).
//
// Callbacks and monitors are set before Start and run on the loop's thread with no lock held.
// The loop keeps the client alive while it runs: an owner stops the client before dropping it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "foundation/core/error.h"
#include "foundation/text/shared_bytes.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"
#include "platform/net/local_address.h"
#include "platform/net/shutdown_latch.h"
#include "platform/net/socket.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/redial/redial_backoff.h"

namespace zuknet {

class TcpClt;
using TcpCltEvent = std::function<void(TcpClt& client)>;
using TcpCltBufEvent = std::function<void(TcpClt& client, utils::SharedBytes buf)>;

class TcpClt : public std::enable_shared_from_this<TcpClt> {
  struct Passkey {};

 public:
  explicit TcpClt(Passkey);
  TcpClt(const TcpClt&) = delete;
  TcpClt& operator=(const TcpClt&) = delete;

  std::function<void(TcpClt& client, const utils::Error& err)> ConnectedFail;
  TcpCltBufEvent AfterRecvBuf;
  TcpCltEvent AfterConnected;
  TcpCltEvent AfterDisconnected;
  std::function<utils::ByteBlock()> OnMakeRecvBufFunc;  // an empty block: the 1024-byte default
  std::shared_ptr<utils::MonitorSpeedSizeRec> RecvMonitor;
  std::shared_ptr<utils::MonitorSpeedSizeRec> SendMonitor;
  std::string LogType;  // of the redial reports
  RedialPace Redial;
  // For tests, before Start: the clock of the connection times and the pauses.
  void ConfigClock(std::shared_ptr<const utils::Clock> clock) { clock_ = std::move(clock); }

  void Start();  // nothing while running
  void Stop();   // nothing when not running; "STOP" becomes the reason of an open connection
  // The bytes written and the write's error; -1 and "connection is not connected" without a
  // connection. A failed write leaves the connection to the loop, which sees it at its next read.
  std::pair<int, utils::Error> Write(std::span<const uint8_t> bytes);
  // Closes an open connection with the reason; the loop reconnects.
  void RequestDisconnect(const std::string& reason);
  // Stores a different address (true), and the peers it may reach (kept even when the address is
  // the same); an open connection keeps its address until it ends.
  bool SetAddress(const std::string& addr, platform::net::PeerScope scope);

  std::string GetRemoteAddr() const;
  std::string GetDisReason() const;
  bool Active() const { return startFlag_.load(std::memory_order_acquire) == 1; }
  bool Connected() const;
  // True when connected for at least d and nothing was read for more than d.
  bool CheckRecvTimeOut(utils::Duration d) const;

 private:
  friend std::shared_ptr<TcpClt> NewTcpClt();

  void Loop();
  void Pass(platform::net::Socket& socket);
  bool ConnectOnce(platform::net::Socket& socket);
  // Closes the socket; reason: why it ended, unless the connection's end was asked for.
  void DropConnection(platform::net::Socket& socket, const std::string& reason);
  void Pause(utils::Duration d);  // or until Stop
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

  std::shared_ptr<const utils::Clock> clock_;
  std::atomic<int32_t> startFlag_{0};
  std::atomic<bool> terminated_{false};
  platform::net::ShutdownLatch stopLatch_;  // aborts a connect, or wakes the read, on Stop
  std::mutex write_mu_;  // one write at a time; the loop closes the socket only while holding it
  std::optional<RedialBackoff> backoff_;  // the loop's own, made when it starts

  mutable std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  int fd_ = -1;  // the open connection's descriptor, for writers and shutdowns
  int connectedflag_ = 0;
  std::string addr_;
  platform::net::PeerScope scope_ = platform::net::PeerScope::kAny;
  std::string disReason_;
  bool asked_ = false;  // the open connection's end was asked for (RequestDisconnect, Stop)
  utils::Time connecttime_, lastrecv_t_;
  std::optional<utils::SteadyTime> connectSteady_, lastRecvSteady_;

  std::mutex life_mu_;  // guards loop_
  utils::Thread loop_;
};

std::shared_ptr<TcpClt> NewTcpClt();

}  // namespace zuknet
