#include "platform/net/name_lookup.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/net/shutdown_latch.h"
#include "platform/os/thread.h"

namespace platform::net {

namespace {

std::atomic<int> g_pending{0};

os::Error Failure(const std::string& host, const std::string& cause,
                  os::ErrorKind kind = os::ErrorKind::kOther) {
  return os::Error::New(kind, "lookup " + host + ": " + cause);
}

// A failure of getaddrinfo: a name that has no address is kNotFound.
os::Error ResolveFailure(const std::string& host, int rc) {
  return Failure(host, gai_strerror(rc), rc == EAI_NONAME ? os::ErrorKind::kNotFound : os::ErrorKind::kOther);
}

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

// Waits until wait_fd is readable or shut down (the latch decides which it was), or until
// deadline when there is one.
void AwaitAnswer(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
  pollfd pfd{fd, POLLIN, 0};
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      timeout_ms = static_cast<int>(left.count());
    }
    if (::poll(&pfd, 1, timeout_ms) >= 0 || errno != EINTR) return;
  }
}

// Resolves a name on a thread of its own and waits for it as AwaitAnswer does; `gave_up` is the
// failure of a wait that ended before the answer, of kind `gave_up_kind`.
os::Error LookUpOnThread(const std::string& host, const std::string& port, int flags, ShutdownLatch* latch,
                         std::optional<std::chrono::steady_clock::time_point> deadline, const char* gave_up,
                         os::ErrorKind gave_up_kind, AddrInfoList& out) {
  if (g_pending.fetch_add(1) >= kMaxPendingLookUps) {
    g_pending.fetch_sub(1);
    return Failure(host, "too many name lookups in progress", os::ErrorKind::kRefused);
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
  if (const os::Error err = thread.Start("lookup", os::kSmallStack,
                                         [p, host, port, flags] { RunLookUp(p, host, port, flags); })) {
    g_pending.fetch_sub(1);
    return err.Prefixed("lookup " + host + ": ");
  }
  thread.Detach();  // it holds only the shared answer, which outlives whichever side ends last
  if (latch) latch->Attach(p->wait_fd);
  AwaitAnswer(p->wait_fd, deadline);
  if (latch) latch->Detach();
  std::lock_guard lock(p->mu);
  if (!p->done) return Failure(host, gave_up, gave_up_kind);
  if (p->rc != 0) return ResolveFailure(host, p->rc);
  out = std::move(p->list);
  return {};
}

// A numeric address resolved in place; false when host is a name.
bool ResolveNumeric(const std::string& host, const std::string& port, int flags, AddrInfoList& out) {
  addrinfo* found = nullptr;
  if (Resolve(host, port, flags | AI_NUMERICHOST, &found) != 0) return false;
  out.reset(found);
  return true;
}

}  // namespace

os::Error LookUp(const std::string& host, const std::string& port, int flags, ShutdownLatch* latch,
                 AddrInfoList& out) {
  if (ResolveNumeric(host, port, flags, out)) return {};
  if (latch == nullptr) {
    addrinfo* found = nullptr;
    const int rc = Resolve(host, port, flags, &found);
    if (rc != 0) return ResolveFailure(host, rc);
    out.reset(found);
    return {};
  }
  return LookUpOnThread(host, port, flags, latch, std::nullopt, "operation was canceled",
                        os::ErrorKind::kCancelled, out);
}

os::Error LookUpWithin(const std::string& host, const std::string& port, int flags,
                       std::chrono::milliseconds limit, AddrInfoList& out) {
  if (ResolveNumeric(host, port, flags, out)) return {};
  return LookUpOnThread(host, port, flags, nullptr, std::chrono::steady_clock::now() + limit, "timed out",
                        os::ErrorKind::kTimeout, out);
}

}  // namespace platform::net
