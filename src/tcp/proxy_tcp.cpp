#include "tcp/proxy_tcp.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/core/object.h"
#include "foundation/text/random.h"
#include "foundation/threads/panic.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/sprintf.h"
#include "platform/net/peer_addr.h"
#include "platform/os/malloc_arenas.h"
#include "runtime/core/runtime_clock.h"
#include "tcp/io_copy.h"

namespace zuknet {

using platform::net::Socket;
using utils::Error;
using utils::Variant;

namespace {

constexpr size_t kMaxDefaultLinks = 1024;
constexpr size_t kLinkDescriptors = 2;  // the client's and the backend's
constexpr const char* kLingerReason = "linger";

// A forwarded link holds two descriptors: the peer's and the upstream's.
platform::net::ConnectionBudget::Limits LinkLimits(size_t max) {
  return platform::net::ListenerLimits(max, kLinkDescriptors);
}
constexpr const char* kStopReason = "STOP";
// The reason when a copy loop ended without an error of its own (a hook failed).
constexpr const char* kCopyFailedReason = "forwarding failed";
constexpr const char* kEndOfStream = "EOF";  // what a read reports when its peer ended sending

// The forwarder whose accept loop, connection or copy the current thread runs, if any.
thread_local const ProxyTcp* tlsThreadOf = nullptr;

// A socket attached to a latch for as long as it is open: it is detached before it is closed,
// so that a shutdown from another thread never reaches a descriptor that was reused.
class LatchedSocket {
 public:
  LatchedSocket(Socket& socket, platform::net::ShutdownLatch& latch) : socket_(socket), latch_(latch) {
    latch_.Attach(socket_.fd());
  }
  ~LatchedSocket() { Close(); }
  LatchedSocket(const LatchedSocket&) = delete;
  LatchedSocket& operator=(const LatchedSocket&) = delete;

  void Close() {
    latch_.Detach();
    socket_.Close();
  }

 private:
  Socket& socket_;
  platform::net::ShutdownLatch& latch_;
};

}  // namespace

// ---- ProxyTcpRec ----

ProxyTcpRec::ProxyTcpRec(Passkey, std::string frontendRemote)
    : frontendRemote_(std::move(frontendRemote)),
      sessionid_(utils::Sprintf("%s_%d", utils::RandKeyString(12), utils::NextObjectDNA())) {}

void ProxyTcpRec::RequestDisconnect(const std::string& reason) {
  int32_t live = 0;
  if (disFlag_.compare_exchange_strong(live, 1, std::memory_order_acq_rel)) {
    std::lock_guard lock(mu_);
    disReason_ = reason;
  }
  // The latches stay tripped: a socket attached later (a connect still running) is shut at once.
  frontLatch_.Trip();
  backLatch_.Trip();
}

std::string ProxyTcpRec::BackendRemoteAddr() const { return utils::ReadLocked(mu_, backendRemote_); }

std::string ProxyTcpRec::GetDisReason() const { return utils::ReadLocked(mu_, disReason_); }

// ---- ProxyTcp ----

std::shared_ptr<ProxyTcp> NewProxyTcp() { return std::make_shared<ProxyTcp>(ProxyTcp::Passkey{}); }

ProxyTcp::ProxyTcp(Passkey)
    : clock_(utils::SystemClockRef()),
      budget_(platform::net::ConnectionBudget::New(LinkLimits(DefaultMaxLinks()))) {}

size_t ProxyTcp::DefaultMaxLinks() {
  return std::min(platform::net::PeerDescriptorBudget() / 4 / kLinkDescriptors, kMaxDefaultLinks);
}

std::shared_ptr<ProxyTcp::AcceptRun> ProxyTcp::Begin() {
  std::lock_guard lock(mu_);
  if (run_ != nullptr) return nullptr;
  run_ = std::make_shared<AcceptRun>();
  run_->done.Add(1);
  return run_;
}

void ProxyTcp::Open() {
  const std::shared_ptr<AcceptRun> run = Begin();
  if (run == nullptr) return;
  AcceptLoop(run);
  run->done.Done();
}

void ProxyTcp::Start() {
  const std::shared_ptr<AcceptRun> run = Begin();
  if (run == nullptr) return;
  const Error err = threads_.Start("proxy-accept", [self = shared_from_this(), run] {
    self->AcceptLoop(run);
    run->done.Done();
  });
  if (!err) return;
  run->done.Done();
  {
    std::lock_guard lock(mu_);
    if (run_ == run) run_.reset();
  }
  ReportErr(err);
}

void ProxyTcp::Close() {
  std::shared_ptr<AcceptRun> run;
  {
    std::lock_guard lock(mu_);
    run = std::move(run_);
  }
  // On one of our own threads nothing can be waited for: that thread would wait for itself.
  const bool own = tlsThreadOf == this;
  if (run != nullptr) {
    run->Terminate();
    if (!own) run->done.Wait();
  }
  std::vector<RecRef> links;
  {
    std::lock_guard lock(mu_);
    links.assign(links_.begin(), links_.end());
  }
  for (const RecRef& rec : links) rec->RequestDisconnect(kStopReason);
  if (own) return;  // the threads are joined by the next Close, or once the forwarder is dropped
  threads_.JoinAll();
}

void ProxyTcp::BreakConnect() {
  std::lock_guard lock(mu_);
  if (run_ != nullptr) run_->latch.Trip();
}

bool ProxyTcp::SetFrontendAddr(const std::string& addr, platform::net::ListenScope scope) {
  std::lock_guard lock(mu_);
  frontend_scope_ = std::move(scope);
  if (addr == frontend_addr_) return false;
  frontend_addr_ = addr;
  return true;
}

bool ProxyTcp::SetBackendAddr(const std::string& addr, platform::net::PeerScope scope) {
  std::lock_guard lock(mu_);
  backend_scope_ = scope;
  if (addr == backend_addr_) return false;
  backend_addr_ = addr;
  return true;
}

std::string ProxyTcp::GetFrontendAddr() const { return utils::ReadLocked(mu_, frontend_addr_); }

std::string ProxyTcp::GetBackendAddr() const { return utils::ReadLocked(mu_, backend_addr_); }

bool ProxyTcp::GetActive() const {
  std::lock_guard lock(mu_);
  return run_ != nullptr && !run_->Terminated();
}

uint16_t ProxyTcp::GetListenPort() const { return utils::ReadLocked(mu_, listenPort_); }

ProxyTcp::RecRef ProxyTcp::FindSession(const std::string& sessionid) const {
  const Variant value = sessions_.Get(Variant(sessionid), Variant());
  const auto* obj = value.Get<utils::ObjectRef>();
  return obj == nullptr ? nullptr : std::dynamic_pointer_cast<ProxyTcpRec>(*obj);
}

void ProxyTcp::ReportErr(const Error& err) {
  if (OnErrFunc) OnErrFunc(err);
}

void ProxyTcp::AcceptLoop(const std::shared_ptr<AcceptRun>& run) {
  tlsThreadOf = this;
  Socket listener;
  const auto closeListener = [&] {
    run->latch.Detach();
    listener.Close();
    std::lock_guard lock(mu_);
    if (run_ == run || run_ == nullptr) listenPort_ = 0;
  };
  bool failing = false;  // the last accept failed for want of descriptors
  while (!run->Terminated()) {
    bool pause = false;
    auto pauseFor = kAcceptRetryPause;
    // A failing hook loses its pass only; the loop goes on.
    utils::RunWithPanicHandler([&] {
      if (!listener.valid() && !CheckFrontend(*run, listener)) {
        pause = true;
        return;
      }
      Socket client;
      std::string remote;
      Error err;
      const auto status = platform::net::Accept(listener, client, remote, err);
      if (status == platform::net::AcceptStatus::kAccepted) {
        failing = false;
        TakeIn(run, std::move(client), remote);
        return;
      }
      if (status == platform::net::AcceptStatus::kRetry) {
        // The listener is sound and the client waits in its backlog while descriptors come back.
        if (!failing) ReportErr(err);
        failing = true;
        pause = true;
        pauseFor = kAcceptFullPause;
        return;
      }
      closeListener();
      if (status == platform::net::AcceptStatus::kClosed) {
        // Closed by BreakConnect or Close: listen again at once unless terminated, which the
        // loop looks at after the reset (Close sets the flag before it trips the latch).
        run->latch.Reset();
        return;
      }
      ReportErr(err);
      // A listener that cannot accept (out of descriptors, as a rule) is not made again at once:
      // that would spin.
      pause = true;
    });
    if (pause && run->PauseFor(*clock_, pauseFor)) break;
  }
  closeListener();
  tlsThreadOf = nullptr;
}

bool ProxyTcp::CheckFrontend(AcceptRun& run, Socket& listener) {
  std::string addr;
  platform::net::ListenScope scope;
  {
    std::lock_guard lock(mu_);
    addr = frontend_addr_;
    scope = frontend_scope_;
  }
  if (const Error err = platform::net::Listen(addr, listener, scope)) {
    if (OnListenFail) OnListenFail(err);
    ReportErr(err);
    listen_failures_.fetch_add(1, std::memory_order_release);
    return false;
  }
  run.latch.Attach(listener.fd());
  {
    std::lock_guard lock(mu_);
    listenPort_ = platform::net::LocalPort(listener.fd());
  }
  if (OnListenSucc) OnListenSucc();
  return true;
}

void ProxyTcp::TakeIn(const std::shared_ptr<AcceptRun>& run, Socket client, const std::string& remote) {
  if (OnHandleFrontendConnFunc && OnHandleFrontendConnFunc(client) != 0) return;
  auto place = std::make_shared<platform::net::ConnectionBudget::Ticket>(Admit(remote));
  if (!*place) return;  // the client closes here
  auto rec = std::make_shared<ProxyTcpRec>(ProxyTcpRec::Passkey{}, remote);
  {
    // Under the lock of the links, so that a Close that has started sees this client or this
    // client sees the Close.
    std::lock_guard lock(mu_);
    if (run->Terminated()) return;
    links_.insert(rec);
  }
  auto holder = std::make_shared<Socket>(std::move(client));
  const Error err = threads_.Start("proxy-conn", [self = shared_from_this(), rec, holder, place] {
    tlsThreadOf = self.get();
    Socket front = std::move(*holder);
    utils::RunWithPanicHandler([&] { self->ServeClient(rec, front); });
    tlsThreadOf = nullptr;
    place->Release();  // both sockets are closed
    self->LeaveLink(rec);
    platform::os::TrimMemorySoon();  // what the link's buffers held goes back
  });
  if (!err) return;
  holder->Close();
  LeaveLink(rec);
  ReportErr(err);
}

platform::net::ConnectionBudget::Ticket ProxyTcp::Admit(const std::string& remote) {
  return budget_->Admit(platform::net::PeerHost(remote), [&](const std::string& refusal) {
    ReportErr(Error::New(utils::ErrorKind::kRefused, remote + ": " + refusal + ", connection refused"));
  });
}

void ProxyTcp::LeaveLink(const RecRef& rec) {
  std::lock_guard lock(mu_);
  links_.erase(rec);
}

Error ProxyTcp::DoProxyConnect(const RecRef& rec, Socket& back) {
  std::string backend;
  platform::net::PeerScope scope;
  {
    std::lock_guard lock(mu_);
    backend = backend_addr_;
    scope = backend_scope_;
  }
  std::string host, port;
  Error err = platform::net::SplitHostPort(backend, host, port);
  if (!err)
    err = platform::net::Connect(host, port, platform::net::kNoDeadline, back, scope, &rec->backLatch_);
  return err;
}

void ProxyTcp::ServeClient(const RecRef& rec, Socket& front) {
  LatchedSocket frontGuard(front, rec->frontLatch_);
  Socket back;
  if (const Error err = DoProxyConnect(rec, back)) {
    frontGuard.Close();
    ReportErr(err);
    return;
  }
  LatchedSocket backGuard(back, rec->backLatch_);
  {
    std::lock_guard lock(rec->mu_);
    rec->backendRemote_ = platform::net::RemoteAddr(back.fd());
  }
  sessions_.Store(Variant(rec->sessionid_), Variant(rec));
  OnlineCnt_.fetch_add(1);
  Forward(rec, front.fd(), back.fd());
  backGuard.Close();
  frontGuard.Close();
  OnlineCnt_.fetch_sub(1);
  sessions_.Remove(Variant(rec->sessionid_));
  if (OnDisconnected) OnDisconnected(rec);
}

void ProxyTcp::Forward(const RecRef& rec, int front, int back) {
  // One direction's ends: an end-of-stream from its reading side is passed on as a half-close
  // of its writing side; any other end closes the link, and so does a hook that throws (the
  // copy leaves without calling onEnd then).
  struct Direction {
    int to;
    const std::atomic<int64_t>& carried;  // the bytes it has written
    bool ended = false;                   // onEnd ran (its copy's own thread only)
    bool done = false;                    // its copy returned; guarded by mu
  };
  std::mutex mu;
  std::condition_variable doneCv;
  Direction toBackend{back, rec->backend_recvsize_}, toFrontend{front, rec->frontend_recvsize_};
  const auto onEndOf = [&rec](Direction& d) {
    return IoCopyEndFunc([&rec, &d](const Error& err, bool writeSide) {
      d.ended = true;
      if (!writeSide && err.Is(utils::ErrorKind::kEndOfStream)) {
        ::shutdown(d.to, SHUT_WR);
        return;
      }
      rec->RequestDisconnect(err.Text());
    });
  };
  const auto onFinishOf = [&](Direction& d) {
    return std::function<void()>([&] {
      if (!d.ended) rec->RequestDisconnect(kCopyFailedReason);
      std::lock_guard lock(mu);
      d.done = true;
      doneCv.notify_all();
    });
  };
  // Once one direction is over, the other may go on only while it carries something: after
  // kLinger (on the forwarder's clock) without a byte the link ends.
  const auto lingerOn = [&](const Direction& other) {
    const utils::Clock& clock = *clock_;
    std::unique_lock lock(mu);
    int64_t last = other.carried.load();
    utils::SteadyTime until = clock.Steady() + kLinger;
    while (!other.done) {
      if (!clock.WaitUntil(doneCv, lock, until) || other.done) continue;
      const int64_t now = other.carried.load();
      if (now == last) {
        lock.unlock();
        rec->RequestDisconnect(kLingerReason);
        return;
      }
      last = now;
      until = clock.Steady() + kLinger;
    }
  };
  IoRecvHookFunc fromClient, fromBackend;
  IoConvertFunc convert;
  if (OnFrontendRecv) fromClient = [&](const utils::Bytes& buf) { OnFrontendRecv(rec, buf); };
  if (OnBackendRecv) fromBackend = [&](const utils::Bytes& buf) { OnBackendRecv(rec, buf); };
  if (OnBackendRecvBufConvert)
    convert = [&](utils::Bytes buf) { return OnBackendRecvBufConvert(rec, std::move(buf)); };

  // Backend to client on a thread of its own, client to backend on this one.
  utils::Thread toClient;
  const Error err =
      toClient.Start("proxy-copy", [&] {
        tlsThreadOf = this;
        utils::RunWithPanicHandler([&] {
          DoIoCopyEx(front, back, &rec->frontend_recvsize_, onEndOf(toFrontend), onFinishOf(toFrontend),
                     nullptr, fromBackend, convert, WriteStall);
        });
        lingerOn(toBackend);
      });
  if (err) {
    rec->RequestDisconnect(err.Text());
    return;
  }
  utils::RunWithPanicHandler([&] {
    DoIoCopy(back, front, &rec->backend_recvsize_, onEndOf(toBackend), onFinishOf(toBackend), nullptr,
             fromClient, WriteStall);
  });
  lingerOn(toFrontend);
  toClient.Join();
  // Both directions ended by themselves: the reason is the end of the streams.
  rec->RequestDisconnect(kEndOfStream);
}

}  // namespace zuknet
