// app: the thread that waits for the signals the host answers itself, so that the work done on
// them (flushing the log) runs in an ordinary thread, never in a signal handler: those that end
// the host (SIGTERM, SIGINT, and SIGHUP, which a closed terminal or a supervisor sends) and
// those that are only logged (SIGUSR1, SIGUSR2, whose default action would end the host without
// a word).
//
// BlockExitSignals blocks the signals in the calling thread; called at the top of main, before
// any other thread starts, it blocks them in every thread of the process (threads inherit the
// mask), so that only the watcher receives them. ExitSignalWatch reads them through a signal
// descriptor and calls its callback, on its own thread, once per signal received; Stop (and the
// destructor) ends and joins that thread.
//
// IgnoreOutputSignals sets the signals that a failed write raises to be ignored for the whole
// process: SIGPIPE (a console or pipe whose reader has gone, as when the ssh session that started
// the host drops) and SIGXFSZ (a write past the file-size limit). The write then fails with EPIPE
// or EFBIG, which the writer handles, instead of killing the host. Children start with every
// signal at its default (utils::SpawnSettings), so pipelines in shell commands keep their SIGPIPE.
#pragma once

#include <csignal>
#include <functional>
#include <initializer_list>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/threads/thread.h"

namespace app {

inline constexpr std::initializer_list<int> kExitSignals = {SIGTERM, SIGINT, SIGHUP};
inline constexpr std::initializer_list<int> kLoggedSignals = {SIGUSR1, SIGUSR2};
// Every signal the watcher receives: kExitSignals, then kLoggedSignals.
inline constexpr std::initializer_list<int> kWatchedSignals = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};

// Whether sig is one of kExitSignals.
bool IsExitSignal(int sig);

// The signals of the list that the process does not ignore: one that the starter left ignored
// (nohup ignores SIGHUP) stays so, neither blocked nor watched, since Linux would queue a
// blocked signal even while it is ignored.
std::vector<int> NotIgnored(std::initializer_list<int> signals);

// Blocks the signals in the calling thread (and in the threads it starts from now on), those
// that are ignored left out.
void BlockExitSignals(std::initializer_list<int> signals = kWatchedSignals);

inline constexpr std::initializer_list<int> kOutputSignals = {SIGPIPE, SIGXFSZ};

// Ignores kOutputSignals in the whole process.
void IgnoreOutputSignals();

class ExitSignalWatch {
 public:
  using Callback = std::function<void(int signal)>;

  ExitSignalWatch() = default;
  ~ExitSignalWatch() { Stop(); }
  ExitSignalWatch(const ExitSignalWatch&) = delete;
  ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

  // Starts the watcher on signals, which must be blocked in every thread already.
  utils::Error Start(std::vector<int> signals, Callback on_signal);
  void Stop();

 private:
  void Loop();

  Callback on_signal_;
  utils::UniqueFd signal_fd_;
  utils::UniqueFd stop_fd_;  // an eventfd that wakes the watcher to end it
  utils::Thread thread_;
};

}  // namespace app
