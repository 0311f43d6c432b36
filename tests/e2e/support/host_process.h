// HostProcess: the real plghost executable, started for one end-to-end test.
//
// #include "e2e/support/host_process.h"
//   e2e::HostProcess host({.files = {{"plugs/a.json", R"({"id":"a","type":"T"})"}},
//                          .args = {"-app-uuid=ABC"}});
//   ASSERT_TRUE(host.Start().Ok());
//   ASSERT_TRUE(host.WaitForOutput("appuuid:ABC"));
//   host.Kill(SIGTERM);
//
// Start makes a fresh temporary working directory (removed with everything in it when the
// object goes), writes the given files into it (parent folders made; paths relative to it) and
// starts the executable there with the given arguments. Standard input is the null device;
// standard output and standard error are captured by two reader threads, each kept as it comes
// and also merged, in arrival order, into one text that the waits search.
//
// The waits block until the text appears or the limit passes; the limit only guards against a
// hang (sanitizer builds on a loaded machine are slow), it never measures speed. The destructor
// kills a process that still runs (SIGKILL), reaps it and joins the readers, so no test leaves a
// host behind. One test thread uses an object; the output readers share only the guarded text.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/core/error.h"

namespace e2e {

inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::seconds(60);

struct HostOptions {
  std::map<std::string, std::string> files = {};  // path relative to the working directory -> content
  std::vector<std::string> args = {};        // after the program path
  std::string executable = {};               // empty: the plghost this build made
  std::string argv0 = {};                    // the program argument; empty: the executable's path
  std::string workdir = {};                  // empty: a fresh temporary directory
  int stdout_fd = -1;  // >= 0: the child's standard output is this descriptor, not captured
};

class HostProcess {
 public:
  explicit HostProcess(HostOptions options);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The plghost this build made.
  static const std::string& DefaultExecutable();

  // Writes the files and starts the process; the error when the directory, a file or the
  // process could not be made. Start once per object.
  utils::Error Start();

  pid_t Pid() const { return pid_; }
  const std::string& WorkDir() const { return workdir_; }
  std::string File(std::string_view relative) const { return workdir_ + "/" + std::string(relative); }

  // Captured so far: standard output, standard error, and both merged in arrival order.
  std::string Stdout() const;
  std::string Stderr() const;
  std::string Output() const;
  // Occurrences of text in the merged output so far.
  int Count(std::string_view text) const;
  // What follows the first marker in the merged output, up to the next blank or line end
  // ("appuuid:" in "... appuuid:1A2B3C (app.cpp:9)" gives "1A2B3C"); "" without the marker.
  std::string TextAfter(std::string_view marker) const;

  // Until the merged output holds text (at least n times); false at the limit or when both
  // streams closed without it.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds limit = kHangGuard);
  bool WaitForCount(std::string_view text, int n, std::chrono::milliseconds limit = kHangGuard);

  // Whether the process has not ended yet (reaps it when it has).
  bool Running();
  // Sends sig and waits for the end; the wait status (as waitpid gives it), or nullopt when the
  // process did not end within the limit (it is then killed with SIGKILL and reaped).
  std::optional<int> Kill(int sig, std::chrono::milliseconds limit = kHangGuard);
  // Waits for the process to end by itself; the wait status, or nullopt at the limit.
  std::optional<int> WaitExit(std::chrono::milliseconds limit = kHangGuard);

 private:
  void ReadStream(int fd, std::string* own);
  bool Reaped(int options);
  void StopReaders();

  HostOptions options_;
  std::string workdir_;
  bool own_workdir_ = false;
  pid_t pid_ = -1;
  std::optional<int> status_;  // the wait status once reaped

  mutable std::mutex mu_;  // guards the texts and open_streams_
  std::condition_variable changed_;
  std::string stdout_, stderr_, merged_;
  int open_streams_ = 0;
  std::vector<std::thread> readers_;
};

// A TCP port on 127.0.0.1 for a host to listen on: free now, and not handed to another test
// process running at the same time (tcptest::FreePort).
uint16_t FreeLoopbackPort();

}  // namespace e2e
