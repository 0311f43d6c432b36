#include "platform/net/shutdown_latch.h"

#include "platform/net/socket.h"
#include "platform/os/locked_field.h"

namespace platform::net {

void ShutdownLatch::Attach(int fd) {
  std::lock_guard lock(mu_);
  fd_ = fd;
  if (tripped_ && fd_ >= 0) Shutdown(fd_);
}

void ShutdownLatch::Detach() { os::WriteLocked(mu_, fd_, -1); }

void ShutdownLatch::Trip() {
  std::lock_guard lock(mu_);
  tripped_ = true;
  if (fd_ >= 0) Shutdown(fd_);
}

bool ShutdownLatch::Tripped() const { return os::ReadLocked(mu_, tripped_); }

void ShutdownLatch::Reset() { os::WriteLocked(mu_, tripped_, false); }

}  // namespace platform::net
