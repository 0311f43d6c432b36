// zuknet::WsConnEx: one live WebSocket connection of a client, with a send guard and the time
// the last frame header (data, ping, pong or close) arrived.
//
// SendWsMessage refuses a second writer that comes while a frame is being written ("发送失败,
// 多线程重入!") instead of waiting; ReceiveMessage belongs to one reader thread. Close shuts
// the transport down from any thread, which ends a waiting read.
//
// The free functions ReceiveMessage and SendWsMessage do the same on a bare transport
// connection, without guard and without the receive time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/variant/clock.h"
#include "foundation/variant/date_time.h"
#include "platform/ws/conn.h"

namespace zuknet {

struct WsMessage {
  int type = 0;  // platform::ws::kText, kBinary
  std::string data;
  utils::Error err;
};

WsMessage ReceiveMessage(platform::ws::Conn& conn);
// "尚未建立连接" on a null connection.
utils::Error SendWsMessage(platform::ws::Conn* conn, int type, std::string_view data);

class WsConnEx {
 public:
  WsConnEx(std::shared_ptr<platform::ws::Conn> conn, std::shared_ptr<const utils::Clock> clock);

  WsMessage ReceiveMessage();
  utils::Error SendWsMessage(int type, std::string_view data);
  utils::Error SendPingMessage() { return SendWsMessage(platform::ws::kPing, {}); }
  // Whether more than d has passed since the last frame header (or since the connection was made).
  bool CheckTimeOut(utils::Duration d) const;
  void Close() { conn->Shutdown(); }
  const std::string& Location() const { return conn->Location(); }

 private:
  std::atomic<uint32_t> sendingflag{0};
  const std::shared_ptr<platform::ws::Conn> conn;
  const std::shared_ptr<const utils::Clock> clock_;
  std::atomic<int64_t> lastRecvT;  // steady-clock nanoseconds
};

}  // namespace zuknet
