#include "ws/ws_client.h"

#include <string_view>
#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/threads/panic.h"
#include "foundation/variant/sprintf.h"
#include "platform/net/name_case.h"
#include "runtime/core/runtime_clock.h"
#include "runtime/pool/default_workers.h"
#include "runtime/timers/default_time_wheel.h"

namespace zuknet {

using utils::Error;

namespace {

constexpr auto kPingInterval = std::chrono::seconds(20);
constexpr auto kSilenceInterval = std::chrono::seconds(30);

}  // namespace

uint64_t NextWsObjectDNA() {
  static std::atomic<uint64_t> seq{0};
  return seq.fetch_add(1) + 1;
}

std::string WsOriginOf(const std::string& url) {
  std::string_view scheme = "http://";
  std::string_view rest = url;
  if (platform::net::StartsWithNoCase(url, "ws://")) {
    rest.remove_prefix(5);
  } else if (platform::net::StartsWithNoCase(url, "wss://")) {
    rest.remove_prefix(6);
    scheme = "https://";
  }
  // The host and port as the handshake's Host names them: no path, query or fragment, and no
  // user information (which is no part of an origin and must not travel in one).
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return std::string(scheme) + std::string(authority);
}

std::shared_ptr<WsClient> NewWsClient(std::string url, std::string origin, platform::net::PeerScope peers) {
  return std::make_shared<WsClient>(WsClient::Passkey{}, std::move(url), std::move(origin), peers);
}

WsClient::WsClient(Passkey, std::string url, std::string origin, platform::net::PeerScope peers)
    : Clock(utils::SystemClockRef()),
      objDNA(NextWsObjectDNA()),
      ws_req_url(std::move(url)),
      peers_(peers),
      origin_url(std::move(origin)) {}

WsClient::~WsClient() {
  if (const auto pool = utils::DefaultWorkers()) pool->ReleaseGroup(GroupKey());
}

std::string WsClient::RemoteAddr() const { return utils::ReadLocked(mu_, connected_remote_addr); }

std::string WsClient::GetWsReqUrl() const { return utils::ReadLocked(mu_, ws_req_url); }

std::string WsClient::GetOriginUrl() const { return utils::ReadLocked(mu_, origin_url); }

std::string WsClient::DisMsg() const { return utils::ReadLocked(mu_, dismsg); }

std::shared_ptr<WsConnEx> WsClient::CurrentConn() const { return utils::ReadLocked(mu_, conn); }

utils::Variant WsClient::GroupKey() const { return utils::Variant(utils::Sprintf("%d_WS_SEND", objDNA)); }

void WsClient::Start() {
  int32_t idle = 0;
  if (!startflag.compare_exchange_strong(idle, 1)) {
    utils::AppLog()->WarnTypef(LogType, "%s已经启动,不要重复开启", GetWsReqUrl());
    return;
  }
  backoff_.emplace(Redial);
  // terminated is not cleared here: a Stop that comes before the loop starts must still end it.
  while (terminated.load() != 1) {
    // A failing hook loses its pass only; the loop and its connection go on.
    utils::RunWithPanicHandler([&] { Pass(); });
  }
  CloseStep();
  std::lock_guard lock(mu_);
  startflag.store(0);
  cv_.notify_all();
}

void WsClient::Pass() {
  std::shared_ptr<WsConnEx> c = CurrentConn();
  if (!c) {
    if (!Connect()) {
      Pause(pause_);
      return;
    }
    c = CurrentConn();
    if (!c) return;
  }
  WsMessage m = c->ReceiveMessage();
  const utils::SteadyTime now = Clock->Steady();
  const int failures = backoff_->Streak();
  if (backoff_->CheckLived(now)) LogRecovery(LogType, GetWsReqUrl(), failures);
  if (m.err) {
    RequestDisconnect(utils::Sprintf("接收出现异常:%s", m.err.Text()));
    CloseStep();
    std::string reason;
    bool asked;
    {
      std::lock_guard lock(mu_);
      reason = disreason_;
      asked = asked_;
    }
    const RedialBackoff::Verdict v = backoff_->Ended(now, m.err, asked);
    if (terminated.load() == 1) return;
    if (v.report) LogShortConnection(LogType, GetWsReqUrl(), reason);
    Pause(v.pause);
    return;
  }
  if (auto mon = Monitor_RecvSize.load()) mon->DeltaBuf(m.data);
  if (auto hook = OnRecv.Get()) (*hook)(*this, m.type, m.data);
}

bool WsClient::Connect() {
  std::string url, origin;
  platform::ws::DialOptions options = Dial;
  {
    std::lock_guard lock(mu_);
    url = ws_req_url;
    origin = origin_url;
    options.peers = peers_;
  }
  const auto fail = [&](const Error& err) {
    {
      std::lock_guard lock(mu_);
      connected_remote_addr.clear();
    }
    if (terminated.load() == 1) return false;
    const RedialBackoff::Verdict v = backoff_->DialFailed(err);
    pause_ = v.pause;
    if (!v.report) return false;
    if (auto hook = OnConnectErr.Get()) {
      (*hook)(*this, err);
    } else if (url.empty()) {
      utils::AppLog()->DebugTypef(LogType, "%s", err.Text());
    } else {
      utils::AppLog()->DebugTypef(LogType, "连接服务器(%s)异常:%s", url, err.Text());
    }
    return false;
  };
  if (url.empty()) return fail(Error::New("缺少连接参数requrl"));
  std::shared_ptr<platform::ws::Conn> transport;
  if (Error err = platform::ws::Dial(url, origin, options, &stopLatch_, transport)) return fail(err);
  auto c = std::make_shared<WsConnEx>(transport, Clock);
  backoff_->Connected(Clock->Steady());
  bool stale;
  {
    std::lock_guard lock(mu_);
    conn = c;
    asked_ = false;
    connected_remote_addr = c->Location();
    // The URL or origin changed while this dial was under way: its RequestDisconnect found no
    // connection, so the one made with the old values goes now.
    stale = url != ws_req_url || origin != origin_url;
  }
  if (stopLatch_.Tripped()) c->Close();  // stopped while dialling
  if (auto hook = OnConnect.Get()) (*hook)(*this);
  conn_n.fetch_add(1);
  closeflag.store(0);
  connected.store(1);
  if (stale) DisconnectIfCurrent(nullptr, "连接参数改变", true);
  return true;
}

void WsClient::CloseStep() {
  std::shared_ptr<WsConnEx> c = CurrentConn();
  if (!c) return;
  if (connected.load() == 1) {
    if (auto hook = OnDis.Get()) (*hook)(*this);
  }
  connected.store(0);
  std::lock_guard lock(mu_);
  conn.reset();
}

void WsClient::Pause(utils::Duration d) {
  if (d <= utils::Duration(0)) return;
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, d, [this] { return terminated.load() == 1; });
}

void WsClient::Stop() {
  terminated.store(1);
  if (pingktaskflag.exchange(0) == 1) {
    // Off the wheel now: a released client leaves no task, holding it, until the next ping.
    utils::RemoveTask(utils::Variant(utils::Sprintf("%d_WS_PING", objDNA)));
    utils::RemoveTask(utils::Variant(utils::Sprintf("%d_WS_PONG", objDNA)));
  }
  stopLatch_.Trip();
  {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }
  RequestDisconnect("停止服务");
}

void WsClient::RequestDisconnect(const std::string& reason) { DisconnectIfCurrent(nullptr, reason); }

void WsClient::DisconnectIfCurrent(const std::shared_ptr<WsConnEx>& which, const std::string& reason, bool asked) {
  std::shared_ptr<WsConnEx> c;
  {
    std::lock_guard lock(mu_);
    if (!conn || (which && which != conn)) return;
    c = conn;
    int32_t open = 0;
    if (closeflag.compare_exchange_strong(open, 1)) {
      dismsg = "[" + utils::DateTimeString2(Clock->Now()) + "]" + reason;
      disreason_ = reason;
      asked_ = asked;
    }
  }
  c->Close();
}

Error WsClient::SendMsg(int type, std::string data) {
  std::shared_ptr<WsConnEx> c = CurrentConn();
  if (!c) return Error::New("尚未建立连接...");
  auto pool = utils::MustDefaultWorkers();
  std::weak_ptr<WsClient> weak = weak_from_this();
  // A frame the pool refuses (its queue for this client is full) is dropped.
  pool->PostTaskFunc(GroupKey(), [weak, c, type, data = std::move(data)] {
    auto self = weak.lock();
    if (!self) return;
    if (Error err = c->SendWsMessage(type, data)) {
      if (auto hook = self->OnSendErr.Get()) (*hook)(*self, type, data, err);
      self->DisconnectIfCurrent(c, utils::Sprintf("发送数据出现异常:%s", err.Text()));
    }
    if (auto mon = self->Monitor_SendSize.load()) mon->DeltaBuf(data);
    if (auto hook = self->OnSent.Get()) (*hook)(*self, type, data);
  });
  return Error();
}

bool WsClient::PingTick() {
  if (pingktaskflag.load() != 1) return false;
  std::shared_ptr<WsConnEx> c = CurrentConn();
  if (connected.load() == 1 && c) {
    // A failed ping shows up at the next read or send.
    utils::MustDefaultWorkers()->PostTaskFunc(GroupKey(), [c] { (void)c->SendPingMessage(); });
  }
  return true;
}

bool WsClient::SilenceTick() {
  if (pingktaskflag.load() != 1) return false;
  std::shared_ptr<WsConnEx> c = CurrentConn();
  if (c && connected.load() == 1 && c->CheckTimeOut(kSilenceInterval)) RequestDisconnect("PONG超时断线");
  return true;
}

void WsClient::CheckStartPingTask() {
  int32_t idle = 0;
  if (!pingktaskflag.compare_exchange_strong(idle, 1)) return;
  std::weak_ptr<WsClient> weak = weak_from_this();
  utils::AddTaskFxiedInterval(utils::Variant(utils::Sprintf("%d_WS_PING", objDNA)), kPingInterval, [weak] {
    auto self = weak.lock();
    return self && self->PingTick();
  });
  utils::AddTaskFxiedInterval(utils::Variant(utils::Sprintf("%d_WS_PONG", objDNA)), kSilenceInterval, [weak] {
    auto self = weak.lock();
    return self && self->SilenceTick();
  });
}

bool WsClient::ConfigWsReqUrl(const std::string& url, const std::string& origin,
                              platform::net::PeerScope peers) {
  const std::string want_origin = origin.empty() ? WsOriginOf(url) : origin;
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    peers_ = peers;
    if (url != ws_req_url) {
      ws_req_url = url;
      changed = true;
    }
    if (want_origin != origin_url) {
      origin_url = want_origin;
      changed = true;
    }
  }
  if (changed) DisconnectIfCurrent(nullptr, "连接参数改变", true);
  return changed;
}

bool WsClient::WaitFor(utils::Duration d) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [this] { return startflag.load() != 1; });
}

}  // namespace zuknet
