#include "tcp/tcp_client.h"

#include <chrono>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/threads/panic.h"
#include "platform/net/socket_io.h"
#include "platform/os/malloc_arenas.h"
#include "runtime/core/runtime_clock.h"

namespace zuknet {

using utils::Error;

namespace {

constexpr size_t kRecvBufSize = 1024;
constexpr auto kNoAddressPause = std::chrono::seconds(1);

}  // namespace

std::shared_ptr<TcpClt> NewTcpClt() { return std::make_shared<TcpClt>(TcpClt::Passkey{}); }

TcpClt::TcpClt(Passkey) : clock_(utils::SystemClockRef()) {}

void TcpClt::Start() {
  std::lock_guard lock(life_mu_);
  int32_t idle = 0;
  if (!startFlag_.compare_exchange_strong(idle, 1)) return;
  terminated_.store(false, std::memory_order_release);
  stopLatch_.Reset();
  if (loop_.Start("tcpclt", [self = shared_from_this()] { self->Loop(); }))
    startFlag_.store(0, std::memory_order_release);
}

void TcpClt::Stop() {
  utils::Thread loop;
  {
    std::lock_guard lock(life_mu_);
    if (!Active()) return;
    {
      std::lock_guard state(mu_);
      terminated_.store(true, std::memory_order_release);
      if (fd_ >= 0) {
        disReason_ = "STOP";
        asked_ = true;
      }
    }
    cv_.notify_all();
    stopLatch_.Trip();
    if (loop_.IsCurrent()) {
      loop_.Detach();  // called from a callback: the loop ends once it returns
      return;
    }
    loop = std::move(loop_);
  }
  loop.Join();
}

void TcpClt::Loop() {
  backoff_.emplace(Redial);
  platform::net::Socket socket;
  while (!Terminated()) {
    // A failing callback loses its pass only; the loop and its connection go on.
    utils::RunWithPanicHandler([&] { Pass(socket); });
  }
  if (socket.valid()) DropConnection(socket, "STOP");
  startFlag_.store(0, std::memory_order_release);
}

void TcpClt::Pass(platform::net::Socket& socket) {
  if (!socket.valid() && !ConnectOnce(socket)) return;
  utils::ByteBlock block = OnMakeRecvBufFunc ? OnMakeRecvBufFunc() : utils::ByteBlock();
  if (block.capacity() == 0) block = utils::ByteBlock(kRecvBufSize);
  size_t n = 0;
  if (const Error err = platform::net::ReadSome(socket.fd(), block.room(), n)) {
    const utils::SteadyTime now = clock_->Steady();
    const int failures = backoff_->Streak();
    if (backoff_->CheckLived(now)) LogRecovery(LogType, GetRemoteAddr(), failures);
    DropConnection(socket, err.Text());
    bool asked;
    std::string reason;
    {
      std::lock_guard lock(mu_);
      asked = asked_;
      reason = disReason_;
    }
    const RedialBackoff::Verdict v = backoff_->Ended(now, err, asked);
    if (Terminated()) return;
    if (v.report) LogShortConnection(LogType, GetRemoteAddr(), reason);
    Pause(v.pause);
    return;
  }
  const utils::SteadyTime now = clock_->Steady();
  {
    std::lock_guard lock(mu_);
    lastrecv_t_ = clock_->Now();
    lastRecvSteady_ = now;
  }
  const int failures = backoff_->Streak();
  if (backoff_->CheckLived(now)) LogRecovery(LogType, GetRemoteAddr(), failures);
  if (RecvMonitor) RecvMonitor->Delta(static_cast<int64_t>(n));
  if (AfterRecvBuf) AfterRecvBuf(*this, std::move(block).Share(n));
}

bool TcpClt::ConnectOnce(platform::net::Socket& socket) {
  std::string addr;
  platform::net::PeerScope scope;
  {
    std::lock_guard lock(mu_);
    addr = addr_;
    scope = scope_;
  }
  if (addr.empty()) {
    Pause(kNoAddressPause);
    return false;
  }
  std::string host, port;
  Error err = platform::net::SplitHostPort(addr, host, port);
  if (!err) err = platform::net::Connect(host, port, platform::net::kNoDeadline, socket, scope, &stopLatch_);
  if (err) {
    if (Terminated()) return false;
    const RedialBackoff::Verdict v = backoff_->DialFailed(err);
    if (v.report) utils::AppLog()->WarnTypef(LogType, "[%s]连接失败, 稍后重连:%s", addr, err.Text());
    if (ConnectedFail) ConnectedFail(*this, err);
    Pause(v.pause);
    return false;
  }
  stopLatch_.Attach(socket.fd());  // a Stop from now on wakes the read
  {
    std::lock_guard lock(mu_);
    fd_ = socket.fd();
    connectedflag_ = 1;
    connecttime_ = clock_->Now();
    connectSteady_ = clock_->Steady();
    lastRecvSteady_.reset();
    asked_ = false;
  }
  backoff_->Connected(clock_->Steady());
  if (AfterConnected) AfterConnected(*this);
  return true;
}

void TcpClt::DropConnection(platform::net::Socket& socket, const std::string& reason) {
  {
    std::lock_guard lock(mu_);
    fd_ = -1;
    if (!asked_) disReason_ = reason;
  }
  stopLatch_.Detach();
  platform::net::Shutdown(socket.fd());  // wakes a writer still waiting on the socket
  {
    std::lock_guard lock(write_mu_);
    socket.Close();
  }
  if (AfterDisconnected) AfterDisconnected(*this);
  platform::os::TrimMemorySoon();  // what the connection's queues held goes back
  std::lock_guard lock(mu_);
  connectedflag_ = 0;
}

void TcpClt::Pause(utils::Duration d) {
  if (d <= utils::Duration(0)) return;
  std::unique_lock lock(mu_);
  const utils::SteadyTime until = clock_->Steady() + d;
  while (!Terminated() && !clock_->WaitUntil(cv_, lock, until)) {
  }
}

std::pair<int, Error> TcpClt::Write(std::span<const uint8_t> bytes) {
  std::lock_guard lock(write_mu_);
  int fd;
  {
    std::lock_guard state(mu_);
    fd = fd_;
  }
  if (fd < 0) return {-1, Error::New("connection is not connected")};
  size_t written = 0;
  if (Error err = platform::net::WriteAll(fd, bytes, written)) return {static_cast<int>(written), err};
  if (SendMonitor) SendMonitor->Delta(static_cast<int64_t>(written));
  return {static_cast<int>(written), Error()};
}

void TcpClt::RequestDisconnect(const std::string& reason) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return;
  disReason_ = reason;
  asked_ = true;
  platform::net::Shutdown(fd_);
}

bool TcpClt::SetAddress(const std::string& addr, platform::net::PeerScope scope) {
  std::lock_guard lock(mu_);
  scope_ = scope;
  if (addr == addr_) return false;
  addr_ = addr;
  return true;
}

std::string TcpClt::GetRemoteAddr() const { return utils::ReadLocked(mu_, addr_); }

std::string TcpClt::GetDisReason() const { return utils::ReadLocked(mu_, disReason_); }

bool TcpClt::Connected() const {
  std::lock_guard lock(mu_);
  return connectedflag_ == 1;
}

bool TcpClt::CheckRecvTimeOut(utils::Duration d) const {
  std::lock_guard lock(mu_);
  if (connectedflag_ != 1 || !connectSteady_) return false;
  const utils::SteadyTime now = clock_->Steady();
  if (now - *connectSteady_ < d) return false;
  return !lastRecvSteady_ || now - *lastRecvSteady_ > d;
}

}  // namespace zuknet
