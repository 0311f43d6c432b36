#include "ws/ws_conn_ex.h"

#include <utility>

namespace zuknet {

using utils::Error;

namespace {

int64_t SteadyNanos(const utils::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.Steady().time_since_epoch()).count();
}

WsMessage Receive(platform::ws::Conn& conn, const std::function<void()>& on_frame) {
  WsMessage m;
  m.err = conn.ReadMessage(m.type, m.data, on_frame);
  return m;
}

}  // namespace

WsMessage ReceiveMessage(platform::ws::Conn& conn) { return Receive(conn, {}); }

Error SendWsMessage(platform::ws::Conn* conn, int type, std::string_view data) {
  if (conn == nullptr) return Error::New("尚未建立连接");
  return conn->WriteMessage(type, data);
}

WsConnEx::WsConnEx(std::shared_ptr<platform::ws::Conn> c, std::shared_ptr<const utils::Clock> clock)
    : conn(std::move(c)), clock_(std::move(clock)), lastRecvT(SteadyNanos(*clock_)) {}

WsMessage WsConnEx::ReceiveMessage() {
  return Receive(*conn, [this] { lastRecvT.store(SteadyNanos(*clock_), std::memory_order_relaxed); });
}

Error WsConnEx::SendWsMessage(int type, std::string_view data) {
  uint32_t idle = 0;
  if (!sendingflag.compare_exchange_strong(idle, 1)) return Error::New("发送失败,多线程重入!");
  Error err = zuknet::SendWsMessage(conn.get(), type, data);
  sendingflag.store(0);
  return err;
}

bool WsConnEx::CheckTimeOut(utils::Duration d) const {
  const int64_t since = SteadyNanos(*clock_) - lastRecvT.load(std::memory_order_relaxed);
  return since > std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

}  // namespace zuknet
