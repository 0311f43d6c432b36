// zuknet::WsClient: the reconnecting WebSocket client: one connection at a time to one URL.
//
// Start runs the connection loop on the caller's thread until Stop: dial (Origin header,
// no subprotocol), then read message after message and hand each to OnRecv. When to dial again
// is the RedialBackoff's (redial_backoff.h): at once after a connection that lived or one cut
// for new connection parameters, about a second after a dial that failed, and after a pause
// growing from 1 s to the cap after connections that closed soon (Redial holds the pace). OnConnectErr hears of the first failed dial of each kind in a streak (a
// debug line without it); a connection that closed soon and the recovery are logged once under
// LogType. One client never runs two loops: a second Start only warns.
//
// SendMsg queues one frame on the default worker pool in the client's own group, so frames of
// one client are written one at a time in the order they were queued and a send never blocks
// its caller on the network; without a connection it fails with "尚未建立连接..." and nothing is
// kept for later. CheckStartPingTask adds the two supervision tasks to the default time wheel:
// a ping every 20 s, and a check every 30 s that disconnects ("PONG超时断线") when no frame
// at all arrived for more than 30 s.
//
// Stop (any thread, also from a hook) ends the loop at its next pass: it aborts a dial or a
// handshake in progress, wakes a waiting read and cuts the retry pause short; the supervision
// tasks are taken off the wheel (one that runs at that moment ends with its run). A stopped client stays stopped, also when Stop came before Start.
// Join the thread that runs Start (or WaitFor) to know it ended.
//
// Hooks and monitors may be set at any time; hooks run with no lock held: OnConnect,
// OnConnectErr, OnRecv and OnDis on the loop thread, OnSent and OnSendErr on the pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/core/atomic_shared.h"
#include "foundation/core/error.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"
#include "platform/net/local_address.h"
#include "platform/net/shutdown_latch.h"
#include "platform/ws/handshake.h"
#include "runtime/core/monitor_speed_rec.h"
#include "runtime/hub/subscribe_hook.h"
#include "runtime/redial/redial_backoff.h"
#include "ws/ws_conn_ex.h"

namespace zuknet {

class WsClient;
using WsClientEvent = std::function<void(WsClient& client)>;
using WsClientDataEvent = std::function<void(WsClient& client, int type, const std::string& data)>;
using WsClientSendErrEvent =
    std::function<void(WsClient& client, int type, const std::string& data, const utils::Error& err)>;
using WsClientErrEvent = std::function<void(WsClient& client, const utils::Error& err)>;

// The number sequence that WsClient and WsHttpClt draw from (first value 1).
uint64_t NextWsObjectDNA();

class WsClient : public std::enable_shared_from_this<WsClient> {
  struct Passkey {};

 public:
  WsClient(Passkey, std::string url, std::string origin, platform::net::PeerScope peers);
  ~WsClient();  // releases the client's group of the pool
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  utils::HookSlot<WsClientDataEvent> OnSent;
  utils::HookSlot<WsClientSendErrEvent> OnSendErr;
  utils::HookSlot<WsClientDataEvent> OnRecv;
  utils::HookSlot<WsClientEvent> OnDis;
  utils::HookSlot<WsClientEvent> OnConnect;
  utils::HookSlot<WsClientErrEvent> OnConnectErr;
  utils::AtomicShared<utils::MonitorSpeedSizeRec> Monitor_SendSize;
  utils::AtomicShared<utils::MonitorSpeedSizeRec> Monitor_RecvSize;

  // Settings for set-up time, before Start.
  std::string LogType;
  RedialPace Redial;
  platform::ws::DialOptions Dial;             // its peers are the URL's own (ConfigWsReqUrl)
  std::shared_ptr<const utils::Clock> Clock;  // steady time of the silence check

  void Start();
  void Stop();
  void RequestDisconnect(const std::string& reason);
  utils::Error SendMsg(int type, std::string data);
  void CheckStartPingTask();
  // A different URL or origin (true) ends the current connection; the peers the URL may reach are
  // stored either way.
  bool ConfigWsReqUrl(const std::string& url, const std::string& origin, platform::net::PeerScope peers);

  bool IsConnected() const { return connected.load() == 1; }
  bool GetTerminated() const { return terminated.load() == 1; }
  std::string RemoteAddr() const;
  std::string GetWsReqUrl() const;
  std::string GetOriginUrl() const;
  std::string DisMsg() const;
  int ConnNum() const { return conn_n.load(); }
  // Waits while the loop runs; true when it has ended, false when d passed first.
  bool WaitFor(utils::Duration d);

  // One run of each supervision task; false once the tasks are to stop.
  bool PingTick();
  bool SilenceTick();

 private:
  friend std::shared_ptr<WsClient> NewWsClient(std::string url, std::string origin,
                                               platform::net::PeerScope peers);

  void Pass();
  bool Connect();
  void CloseStep();
  void Pause(utils::Duration d);
  // RequestDisconnect, unless which is given and is no longer the current connection: a send
  // that failed on a connection already replaced must not cut its successor. asked: the end is
  // the owner's wish (new connection parameters), no failure.
  void DisconnectIfCurrent(const std::shared_ptr<WsConnEx>& which, const std::string& reason, bool asked = false);
  std::shared_ptr<WsConnEx> CurrentConn() const;
  utils::Variant GroupKey() const;

  std::atomic<int32_t> startflag{0};
  std::atomic<int32_t> pingktaskflag{0};
  std::atomic<int32_t> closeflag{0};
  const uint64_t objDNA;
  std::atomic<int> connected{0};
  std::atomic<int> terminated{0};
  std::atomic<int> conn_n{0};
  platform::net::ShutdownLatch stopLatch_;  // aborts a dial and wakes the read on Stop

  mutable std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  std::string ws_req_url;
  platform::net::PeerScope peers_;
  std::string origin_url;
  std::string connected_remote_addr;
  std::shared_ptr<WsConnEx> conn;
  std::string dismsg;
  std::string disreason_;  // dismsg without its time
  bool asked_ = false;     // the current connection's end was asked for

  // The loop's own.
  std::optional<RedialBackoff> backoff_;  // made when the loop starts, at the pace of Redial
  utils::Duration pause_{0};              // before the next dial
};

std::shared_ptr<WsClient> NewWsClient(std::string url, std::string origin, platform::net::PeerScope peers);

// The Origin header for url: "http://" ("https://" for "wss://", either scheme in any case)
// and the URL's host[:port], without user information, path or query: what a server that
// serves only its own pages compares with the Host the handshake sends.
std::string WsOriginOf(const std::string& url);

}  // namespace zuknet
