#include "tcp/tcp_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/core/object.h"
#include "foundation/log/logger.h"
#include "foundation/threads/panic.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/sprintf.h"
#include "platform/net/peer_addr.h"
#include "platform/os/malloc_arenas.h"
#include "runtime/core/runtime_clock.h"
#include "runtime/timers/default_time_wheel.h"
#include "runtime/timers/monitor_center.h"
#include "tcp/listen_failures.h"
#include "tcp/loop_stop.h"

namespace zuknet {

using utils::Error;
using utils::Sprintf;
using utils::Variant;

namespace {

constexpr size_t kMaxDefaultConnections = 4096;

// How long Stop waits for threads that are slow to end (a callback that blocks).
constexpr auto kThreadsWait = std::chrono::milliseconds(10'000);

TcpServer::ConnRef AsConn(const Variant& value) {
  const auto* obj = value.Get<utils::ObjectRef>();
  return obj == nullptr ? nullptr : std::dynamic_pointer_cast<TcpServerClientConnection>(*obj);
}

}  // namespace

// One run of the accept loop. Stop ends it through its own flag and latch, so a Start right
// after a Stop never shares state with the loop that is still ending.
struct TcpServer::AcceptRun : LoopStop {
  std::atomic<uint64_t> loopTask{0};  // task id of the thread running the loop
};

std::shared_ptr<TcpServer> NewTcpServerEx(std::string id) {
  return std::make_shared<TcpServer>(TcpServer::Passkey{}, std::move(id));
}

TcpServer::TcpServer(Passkey, std::string id)
    : id_(std::move(id)),
      dna_(utils::NextObjectDNA()),
      clock_(utils::SystemClockRef()),
      budget_(platform::net::ConnectionBudget::New(platform::net::ListenerLimits(DefaultMaxConnections(), 1))) {}

size_t TcpServer::DefaultMaxConnections() {
  return std::min(platform::net::PeerDescriptorBudget() / 2, kMaxDefaultConnections);
}

void TcpServer::SetMaxConnections(size_t n) { budget_->SetLimits(platform::net::ListenerLimits(n == 0 ? DefaultMaxConnections() : n, 1)); }


std::shared_ptr<TcpServer::AcceptRun> TcpServer::Begin() {
  std::lock_guard lock(life_mu_);
  int32_t stopped = 0;
  if (!startFlag_.compare_exchange_strong(stopped, 1)) return nullptr;
  run_ = std::make_shared<AcceptRun>();
  run_->done.Add(1);
  if (timeoutSecKick_.load() > 0) StartIdleCheck();
  return run_;
}

void TcpServer::Start() {
  std::shared_ptr<AcceptRun> run = Begin();
  if (run == nullptr) return;
  const Error err = threads_.Start("tcpsvr-accept", [self = shared_from_this(), run] {
    utils::RunWithPanicHandler([&] { self->AcceptLoop(run); });
    run->done.Done();
  });
  if (err) {
    utils::AppLog()->ErrTypef(LogTypeStr, "%s accept thread: %s", id_, err.Text());
    run->done.Done();
  }
}

void TcpServer::StartSync() {
  std::shared_ptr<AcceptRun> run = Begin();
  if (run == nullptr) return;
  utils::RunWithPanicHandler([&] { AcceptLoop(run); });
  run->done.Done();
}

void TcpServer::Stop() {
  std::shared_ptr<AcceptRun> run;
  {
    std::lock_guard lock(life_mu_);
    int32_t started = 1;
    if (!startFlag_.compare_exchange_strong(started, 0)) return;
    checkTimeoutIntervalDNA_.fetch_add(1);  // the running idle check ends at its next run
    run = std::move(run_);
  }
  run->Terminate();
  DisconnectAll();
  if (run->loopTask.load() != utils::GetCurrentTaskID()) run->done.Wait();
  JoinThreads();
}

bool TcpServer::SetAddress(const std::string& addr, platform::net::ListenScope scope) {
  {
    std::lock_guard lock(life_mu_);
    scope_ = std::move(scope);
    if (addr == addr_) return false;
    addr_ = addr;
  }
  if (GetActive()) {
    Stop();
    Start();
  }
  return true;
}

std::string TcpServer::GetAddr() const { return utils::ReadLocked(life_mu_, addr_); }

Error TcpServer::GetLastListenError() const { return utils::ReadLocked(life_mu_, lastListenErr_); }

uint16_t TcpServer::GetListenPort() const { return utils::ReadLocked(life_mu_, listenPort_); }

void TcpServer::AcceptLoop(const std::shared_ptr<AcceptRun>& run) {
  run->loopTask.store(utils::GetCurrentTaskID());
  std::string addr;
  platform::net::ListenScope scope;
  {
    std::lock_guard lock(life_mu_);
    addr = addr_;
    scope = scope_;
  }
  utils::AppLog()->InfoTypef(LogTypeStr, "%s侦听地址:%s", id_, addr);
  platform::net::Socket listener;
  // A taken or mistyped address is tried again until it listens or the server stops; each new
  // cause is reported once.
  ListenFailures failures;
  for (;;) {
    const Error err = platform::net::Listen(addr, listener, scope);
    {
      std::lock_guard lock(life_mu_);
      if (run_ == run) lastListenErr_ = err;
      if (!err) listenPort_ = platform::net::LocalPort(listener.fd());
    }
    if (!err) break;
    if (failures.Note(err) && OnErr) OnErr(shared_from_this(), err);
    if (run->PauseFor(*clock_, kAcceptRetryPause)) return;
  }
  run->latch.Attach(listener.fd());
  bool failing = false;  // the last accept failed: the next failure in a row is not reported
  for (;;) {
    platform::net::Socket socket;
    std::string remote;
    Error err;
    const auto status = platform::net::Accept(listener, socket, remote, err);
    if (status != platform::net::AcceptStatus::kAccepted) {
      if (run->Terminated() || status == platform::net::AcceptStatus::kClosed) break;
      if (OnErr && !failing) OnErr(shared_from_this(), err);
      failing = true;
      // Out of descriptors the pending connection stays in the backlog: waiting a little, not
      // spinning on it, lets connections that end give theirs back.
      const bool passing = status == platform::net::AcceptStatus::kRetry;
      if (run->PauseFor(*clock_, passing ? kAcceptFullPause : kAcceptRetryPause)) break;
      continue;
    }
    failing = false;
    platform::net::ConnectionBudget::Ticket ticket = Admit(remote);
    if (!ticket) continue;  // the socket closes here
    ApplyOnlineLimit();
    if (run->Terminated()) break;  // the new socket is closed on the way out
    TakeIn(std::move(socket), remote, std::move(ticket));
  }
  run->latch.Detach();
  std::lock_guard lock(life_mu_);
  if (run_ == run || run_ == nullptr) listenPort_ = 0;
}

std::string TcpServer::MonitorId(uint32_t handle, const char* kind) const {
  return Sprintf("%s_%d_%s", id_, handle, kind);
}

platform::net::ConnectionBudget::Ticket TcpServer::Admit(const std::string& remote) {
  return budget_->Admit(platform::net::PeerHost(remote), [&](const std::string& refusal) {
    utils::AppLog()->WarnTypef(LogTypeStr, "%s: %s, connection from %s refused", id_, refusal, remote);
  });
}

void TcpServer::TakeIn(platform::net::Socket socket, const std::string& remote,
                       platform::net::ConnectionBudget::Ticket ticket) {
  auto conn = std::make_shared<TcpServerClientConnection>(TcpServerClientConnection::Passkey{},
                                                          std::move(socket), remote, shared_from_this());
  if (GetMonitorFlag() > 0) {
    utils::DefaultMonitorCenter().AddMonitorRec(MonitorId(conn->GetHandle(), "recv"), conn->RecvMonitor());
    utils::DefaultMonitorCenter().AddMonitorRec(MonitorId(conn->GetHandle(), "send"), conn->SendMonitor());
  }
  conn->MarkConnected();
  addOnline(conn);
  auto place = std::make_shared<platform::net::ConnectionBudget::Ticket>(std::move(ticket));
  const Error err = threads_.Start("tcpsvr-conn", [conn, self = shared_from_this(), place] {
    conn->Run();
    place->Release();  // the connection has closed its socket
    platform::os::TrimMemorySoon();  // what the peer's queues held goes back
  });
  if (err) {
    // No thread to own the connection: it ends here, in the accept thread.
    conn->RequestDisconnect(Sprintf("%s 处理接受请求时出现了异常: %v", remote, err.Text()));
    conn->Close();
  }
}

void TcpServer::ApplyOnlineLimit() {
  const uint32_t max = GetMaxOnline();
  if (max == 0 || GetOnlineCnt() < max) return;
  const utils::VariantList oldestFirst =
      onlineConnections_.ListSorted([](const Variant& a, const Variant& b) {
        const auto ca = AsConn(a), cb = AsConn(b);
        const auto ta = ca->GetConnectedTime(), tb = cb->GetConnectedTime();
        if (!ta.Equal(tb)) return ta.Before(tb);
        return ca->GetHandle() < cb->GetHandle();
      });
  if (oldestFirst.size() < max) return;
  const size_t evict = oldestFirst.size() - max + 1;
  for (size_t i = 0; i < evict; ++i)
    AsConn(oldestFirst[i])->RequestDisconnect("新的连接进入, 请求断开先接入的连接");
}

void TcpServer::addOnline(const ConnRef& conn) {
  const auto [existing, loaded] = onlineConnections_.LoadOrStore(Variant(conn->GetHandle()), Variant(conn));
  (void)existing;
  if (loaded) {
    utils::AppLog()->WarnTypef(LogTypeStr, "连接(%d:%s)进入, handle重复!, 当前在线数:%d", conn->GetHandle(),
                               conn->GetRemoteAddr(), GetOnlineCnt());
  } else {
    onlineCount_.fetch_add(1);
  }
  if (OnConnEvent) OnConnEvent(conn);
}

void TcpServer::removeOnline(const ConnRef& conn) {
  if (onlineConnections_.RemoveEx(Variant(conn->GetHandle()))) {
    onlineCount_.fetch_sub(1);
  } else {
    utils::AppLog()->WarnTypef(LogTypeStr, "连接(%d:%s)断开, 当前在线:%d, Onlines不包含Handle",
                               conn->GetHandle(), conn->GetRemoteAddr(), GetOnlineCnt());
  }
  if (OnDisEvent) OnDisEvent(conn);
  utils::DefaultMonitorCenter().RemoveMonitorRec(MonitorId(conn->GetHandle(), "recv"));
  utils::DefaultMonitorCenter().RemoveMonitorRec(MonitorId(conn->GetHandle(), "send"));
}

void TcpServer::JoinThreads() {
  // Stop on one of the server's own threads leaves that one running; it is joined later.
  if (const int still = threads_.JoinAll(kThreadsWait); still > 0) {
    utils::AppLog()->WarnTypef(LogTypeStr, "%s: %d connection threads still running after Stop", id_, still);
  }
}

void TcpServer::CountWrites(int started, int finished) {
  if (started != 0) sendCnt0_.fetch_add(started);
  if (finished != 0) sendCnt1_.fetch_add(finished);
}

int TcpServer::Send2All(const SharedBytes& buf) {
  int failed = 0;
  utils::RunWithPanicHandler([&] {
    onlineConnections_.Range([&](const Variant&, const Variant& value) {
      if (const auto conn = AsConn(value); conn != nullptr && conn->Send(buf)) ++failed;
      return true;
    });
  });
  return failed;
}

void TcpServer::DisconnectAll() {
  onlineConnections_.Range([](const Variant&, const Variant& value) {
    if (const auto conn = AsConn(value)) conn->RequestDisconnect("主动请求断线(DisconnectAll)");
    return true;
  });
}

int TcpServer::RangeOnlineList(const std::function<bool(const ConnRef&)>& fn) const {
  const utils::VariantList byHandle = onlineConnections_.ListSorted(
      [](const Variant& a, const Variant& b) { return AsConn(a)->GetHandle() < AsConn(b)->GetHandle(); });
  int calls = 0;
  for (const Variant& value : byHandle) {
    if (!fn(AsConn(value))) break;
    ++calls;
  }
  return calls;
}

TcpServer::ConnRef TcpServer::FindConnByHandle(uint32_t handle) const {
  return AsConn(onlineConnections_.Get(Variant(handle), Variant()));
}

bool TcpServer::RequestDisByHandle(uint32_t handle, const std::string& reason) {
  const ConnRef conn = FindConnByHandle(handle);
  if (conn == nullptr) return false;
  conn->RequestDisconnect(reason);
  return true;
}

std::string TcpServer::GetSendStatus() const {
  const int32_t started = sendCnt0_.load(), finished = sendCnt1_.load();
  return Sprintf("%d/%d r:%d", finished, started, started - finished);
}

bool TcpServer::SetMaxOnline(uint32_t n) { return maxOnline_.exchange(n) != n; }

bool TcpServer::ConfigKickTimeOut(int secs) {
  std::lock_guard lock(life_mu_);
  if (timeoutSecKick_.exchange(secs) == secs) return false;
  if (secs >= 1 && checkTimeoutIntervalSecs_ <= 0) {
    checkTimeoutIntervalSecs_ = secs / 2;
    if (GetActive()) StartIdleCheck();
  }
  return true;
}

bool TcpServer::ConfigCheckTimeoutInterval(int secs) {
  std::lock_guard lock(life_mu_);
  if (checkTimeoutIntervalSecs_ == secs) return false;
  checkTimeoutIntervalDNA_.fetch_add(1);
  checkTimeoutIntervalSecs_ = secs;
  if (GetActive()) StartIdleCheck();
  return true;
}

void TcpServer::StartIdleCheck() {
  if (checkTimeoutIntervalSecs_ < 1) return;
  const int generation = checkTimeoutIntervalDNA_.load();
  const utils::TimeWheelRef wheel = wheel_ != nullptr ? wheel_ : utils::DefaultTW();
  std::weak_ptr<TcpServer> weak = weak_from_this();
  const uint32_t handle = wheel->AddTaskFixedInterval(
      Sprintf("tcpsvr_%d", dna_), std::chrono::seconds(checkTimeoutIntervalSecs_), [weak, generation] {
        const auto self = weak.lock();
        return self != nullptr && self->RunIdleCheck(generation);
      });
  if (handle == 0) utils::AppLog()->ErrTypef(LogTypeStr, "%s: the idle check could not be started", id_);
}

bool TcpServer::RunIdleCheck(int generation) {
  if (generation != checkTimeoutIntervalDNA_.load()) return false;
  const int timeout = timeoutSecKick_.load();
  if (timeout <= 0) return true;
  const utils::SteadyTime now = clock_->Steady();
  onlineConnections_.Range([&](const Variant&, const Variant& value) {
    const ConnRef conn = AsConn(value);
    if (conn == nullptr) return true;
    const auto last = conn->LastActivitySteady();
    if (!last) {
      conn->RequestDisconnect(Sprintf("%s 未进行任何数据交互,请求断开连接", conn->GetRemoteAddr()));
      return true;
    }
    const auto idle = static_cast<int64_t>(std::chrono::duration<double>(now - *last).count());
    if (idle > timeout) {
      conn->RequestDisconnect(
          Sprintf("%s 超时%d秒，未进行数据交互,请求断开连接", conn->GetRemoteAddr(), idle));
    }
    return true;
  });
  return true;
}

}  // namespace zuknet
