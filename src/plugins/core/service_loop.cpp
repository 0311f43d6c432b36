#include "plugins/core/service_loop.h"

#include "foundation/core/error.h"
#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "plugins/core/stop_after_reply.h"

namespace plgnet {
namespace {

using namespace std::chrono_literals;

constexpr auto kAddrPoll = 1s;
constexpr auto kShortRun = 10s;
constexpr auto kRetryWait = 10s;
constexpr auto kIoTimeOut = 120s;

}  // namespace

void ServiceLoop::SetCaption(std::string caption) { utils::WriteLocked(mu_, caption_, std::move(caption)); }

void ServiceLoop::SetAddr(const std::string& addr) {
  std::shared_ptr<platform::http::Server> running;
  {
    std::lock_guard lock(mu_);
    if (addr == addr_) return;
    addr_ = addr;
    ++addr_changes_;
    running = httpsvr_;
  }
  changed_.notify_all();
  if (running) running->Stop();
}

std::string ServiceLoop::Caption() const { return utils::ReadLocked(mu_, caption_); }

std::string ServiceLoop::Addr() const { return utils::ReadLocked(mu_, addr_); }

bool ServiceLoop::Release() {
  std::shared_ptr<platform::http::Server> running;
  {
    std::lock_guard lock(mu_);
    released_ = true;
    running = httpsvr_;
  }
  changed_.notify_all();
  if (!running) return false;
  const bool own_thread = running->OnServingThread();
  // Inside one of its own requests the server stops once that request has been answered.
  if (!(own_thread && StopAfterReply::Defer([running] { running->Stop(); }))) running->Stop();
  return own_thread;
}

void ServiceLoop::Run(const std::string& log_type) {
  for (;;) {
    std::string addr, caption;
    uint64_t changes = 0;
    std::shared_ptr<platform::http::Server> server;
    {
      std::unique_lock lock(mu_);
      if (released_) return;
      if (addr_.empty()) {
        changed_.wait_for(lock, kAddrPoll, [&] { return released_ || !addr_.empty(); });
        continue;
      }
      addr = addr_;
      caption = caption_;
      changes = addr_changes_;
      platform::http::ServerOptions options;
      options.addr = addr;
      options.read_timeout = kIoTimeOut;
      options.write_timeout = kIoTimeOut;
      server = std::make_shared<platform::http::Server>(std::move(options));
      httpsvr_ = server;
      startT_ = Clock::now();
    }
    utils::AppLog()->InfoTypef(log_type, "[%s]准备启动:%s", caption, addr);
    utils::Error error = server->Start();
    if (!error) error = server->Wait();

    std::unique_lock lock(mu_);
    httpsvr_.reset();
    const auto ran = Clock::now() - startT_;
    caption = caption_;
    if (released_) {
      lock.unlock();
      utils::AppLog()->InfoTypef(log_type, "[%s]插件被关闭, 停止服务:%v", caption, error.Text());
      return;
    }
    if (ran < kShortRun) {
      lock.unlock();
      utils::AppLog()->WarnTypef(log_type, "[%s]服务启动失败, 10秒后重试!:%v", caption, error.Text());
      lock.lock();
      changed_.wait_for(lock, kRetryWait, [&] { return released_ || addr_changes_ != changes; });
    } else {
      lock.unlock();
      utils::AppLog()->WarnTypef(log_type, "[%s][%s]服务关闭:%v", caption, addr, error.Text());
    }
  }
}

}  // namespace plgnet
