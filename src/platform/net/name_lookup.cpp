#include "platform/net/name_lookup.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/net/shutdown_latch.h"
#include "platform/os/thread.h"

namespace platform::net {

namespace {

std::atomic<int> g_pending{0};

std::string Failure(const std::string& host, const std::string& cause) { return "lookup " + host + ": " + cause; }

int Resolve(const std::string& host, const std::string& port, int flags, addrinfo** list) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, list);
}

// What a lookup thread and its waiter share. The lookup thread writes one byte to done_fd once
// the answer is stored; the waiter polls wait_fd, which a tripped latch shuts down.
struct PendingLookUp {
  int wait_fd = -1;
  int done_fd = -1;
  std::mutex mu;
  bool done = false;  // guarded by mu
  int rc = 0;         // guarded by mu
  AddrInfoList list;  // guarded by mu

  ~PendingLookUp() {
    if (wait_fd >= 0) ::close(wait_fd);
    if (done_fd >= 0) ::close(done_fd);
  }
};

void RunLookUp(const std::shared_ptr<PendingLookUp>& p, const std::string& host, const std::string& port, int flags) {
  addrinfo* found = nullptr;
  const int rc = Resolve(host, port, flags, &found);
  {
    std::lock_guard lock(p->mu);
    p->done = true;
    p->rc = rc;
    p->list.reset(rc == 0 ? found : nullptr);
  }
  const char one = 1;
  // The waiter may have given up and shut its end down: no SIGPIPE for that.
  (void)::send(p->done_fd, &one, 1, MSG_NOSIGNAL);
  g_pending.fetch_sub(1);
}

// Waits until wait_fd is readable or shut down; the latch decides which it was.
void AwaitAnswer(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string LookUp(const std::string& host, const std::string& port, int flags, ShutdownLatch* latch,
                   AddrInfoList& out) {
  addrinfo* found = nullptr;
  if (Resolve(host, port, flags | AI_NUMERICHOST, &found) == 0) {
    out.reset(found);
    return {};
  }
  if (latch == nullptr) {
    const int rc = Resolve(host, port, flags, &found);
    if (rc != 0) return Failure(host, gai_strerror(rc));
    out.reset(found);
    return {};
  }
  if (g_pending.fetch_add(1) >= kMaxPendingLookUps) {
    g_pending.fetch_sub(1);
    return Failure(host, "too many name lookups in progress");
  }
  auto p = std::make_shared<PendingLookUp>();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    g_pending.fetch_sub(1);
    return Failure(host, std::string("socketpair: ") + std::strerror(errno));
  }
  p->wait_fd = fds[0];
  p->done_fd = fds[1];
  os::Thread thread;
  if (std::string err = thread.Start("lookup", os::kSmallStack, [p, host, port, flags] { RunLookUp(p, host, port, flags); });
      !err.empty()) {
    g_pending.fetch_sub(1);
    return Failure(host, err);
  }
  thread.Detach();  // it holds only the shared answer, which outlives whichever side ends last
  latch->Attach(p->wait_fd);
  AwaitAnswer(p->wait_fd);
  latch->Detach();
  std::lock_guard lock(p->mu);
  if (!p->done) return Failure(host, "operation was canceled");
  if (p->rc != 0) return Failure(host, gai_strerror(p->rc));
  out = std::move(p->list);
  return {};
}

}  // namespace platform::net
