#include "host/app/exit_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/threads/panic.h"

namespace app {

bool IsExitSignal(int sig) {
  for (const int s : kExitSignals) {
    if (s == sig) return true;
  }
  return false;
}

std::vector<int> NotIgnored(std::initializer_list<int> signals) {
  std::vector<int> out;
  for (const int s : signals) {
    struct sigaction now {};
    if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    out.push_back(s);
  }
  return out;
}

void BlockExitSignals(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : NotIgnored(signals)) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void IgnoreOutputSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int s : kOutputSignals) ::sigaction(s, &ignore, nullptr);
}

utils::Error ExitSignalWatch::Start(std::vector<int> signals, Callback on_signal) {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : signals) sigaddset(&set, s);
  signal_fd_.Reset(::signalfd(-1, &set, SFD_CLOEXEC));
  stop_fd_.Reset(::eventfd(0, EFD_CLOEXEC));
  if (!signal_fd_.Valid() || !stop_fd_.Valid()) return utils::Error::New(std::string("signalfd: ") + std::strerror(errno));
  on_signal_ = std::move(on_signal);
  return thread_.Start("exit-signals", [this] { utils::RunWithPanicHandler([this] { Loop(); }); });
}

void ExitSignalWatch::Stop() {
  if (!thread_.Joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_fd_.Get(), &one, sizeof one);
  thread_.Join();
}

void ExitSignalWatch::Loop() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_.Get(), POLLIN, 0}, {stop_fd_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info;
    if (::read(signal_fd_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      on_signal_(static_cast<int>(info.ssi_signo));
    }
  }
}

}  // namespace app
