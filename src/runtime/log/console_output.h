// ConsoleOutput: log lines for a console (standard output, or any descriptor) written by a thread
// of its own, so that a console that stops taking lines (a pipe whose reader stalls, a terminal
// held by flow control) never holds up the caller: the logger's writer thread, and with it the
// log files, go on at full speed.
//
// Write queues one line (or any text that belongs together) and returns at once. The thread
// writes what is queued, whole lines at a time, each write at most PIPE_BUF bytes and only once
// poll() says the console takes bytes, so that it never blocks in write() on a pipe. At most
// kMaxPendingBytes wait; a line that finds them full is lost and counted. When the console takes
// lines again, the backlog goes out followed by one notice
//   "[<now>]控制台未接收日志, 丢失[<n>]行\n"
// A write error other than the console being gone (a full disk under a redirected console)
// loses the lines of that write, counted the same way.
//
// EPIPE (the reader has gone: the ssh session that started the host dropped), EBADF or a hung-up
// descriptor mean the console is gone for good: nothing more is written and Write drops lines
// without counting them. The process goes on.
//
// Close writes what is queued while the console takes it, for at most kCloseWait, then ends the
// thread and joins it; so a shutdown never waits longer than that for a console. Lines written
// after Close are dropped. The destructor closes. All operations are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/threads/thread.h"

namespace utils {

class ConsoleOutput {
 public:
  static constexpr size_t kMaxPendingBytes = 256 * 1024;
  static constexpr std::chrono::milliseconds kCloseWait{2000};

  explicit ConsoleOutput(int fd) : fd_(fd) {}
  ~ConsoleOutput() { Close(); }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  void Write(std::string_view line);
  void Close();

  // Lines lost since the start (for tests and status).
  uint64_t LostLines() const;
  bool Gone() const;

 private:
  enum class Outcome { Written, Failed, Stopped };
  void Run();
  // Writes out: Written when all of it went out, Failed when a write error lost the rest, Stopped
  // when the console is gone or the close deadline passed. Lines not written are counted.
  Outcome WriteOut(std::string_view out);
  // One poll for writability, at most 100 ms: 1 writable, 0 not yet, -1 gone; hung_up is set
  // when the console reported a hang-up.
  int WaitWritable(bool* hung_up);
  bool PastCloseDeadline();
  void Lose(std::string_view unwritten);

  const int fd_;

  mutable std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  std::string pending_;
  uint64_t lost_since_notice_ = 0;  // lines lost since the last notice
  uint64_t lost_total_ = 0;
  bool gone_ = false;
  bool closing_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point close_deadline_;
  Thread thread_;  // started with the first line
};

}  // namespace utils
