// plgnet::ServiceLoop: the restart loop of a control service, as a state that the service and
// the loop's thread share (the thread may outlive the service when the service is released
// from inside one of the loop's own requests).
//
// Run, while not released: wait for an address (checking every second); make an HTTP/1.1
// server on it with the default router and read and write time-outs of 120 s; serve until it
// stops. Then: released: log "[%s]插件被关闭, 停止服务:%v" and end; the server ran less than
// 10 s (its listen failed, for one): log "[%s]服务启动失败, 10秒后重试!:%v" and wait 10 s; else
// log "[%s][%s]服务关闭:%v" and go on at once. The 10 s wait ends early on a new address or
// the release, so that neither waits for a retry meant for a failed listen.
//
// SetAddr stores a new address and stops the running server, so that the next pass listens
// there. Release stops the server and ends the loop; called from one of the server's own
// connection threads inside a StopAfterReply scope, it stops the server once that request has
// been answered. Every member may be called from any thread; Stop from one of the server's own
// connection threads only signals (see Server).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/server.h"

namespace plgnet {

class ServiceLoop {
 public:
  // Log lines go under log_type (the plug-in id).
  void Run(const std::string& log_type);

  void SetCaption(std::string caption);
  std::string Caption() const;
  // Stores addr and stops the running server when it differs from the current address.
  void SetAddr(const std::string& addr);
  std::string Addr() const;
  // Ends the loop; true when called from one of the running server's connection threads, where
  // the caller must not wait for the loop to end.
  bool Release();

 private:
  using Clock = std::chrono::steady_clock;

  mutable std::mutex mu_;  // guards what follows
  std::condition_variable changed_;
  std::string caption_;
  std::string addr_;
  uint64_t addr_changes_ = 0;
  bool released_ = false;
  Clock::time_point startT_;
  std::shared_ptr<platform::http::Server> httpsvr_;
};

}  // namespace plgnet
