// ThreadsNamed(prefix): how many threads of this process run under a name that starts with
// prefix, read from /proc/self/task. A thread that was joined is gone from there; a test that
// counts right after a Stop or release sees whether any thread outlived it.
//
// ThreadsNamedInCall(prefix, calls): how many of them are inside one of the given system calls
// (SYS_... numbers) just now, as /proc/self/task/<tid>/syscall tells: a test waits for a thread
// to be blocked in a write, say, before it acts on it. ThreadInCall(tid, calls): the same for the
// thread whose id (gettid) a test took, such as its own main thread. Under an emulator (qemu-user)
// the syscall file names the host's calls, so unit tests, which run there too, use
// ThreadBlocked(tid): the thread is asleep (state S or D in its stat), whatever it waits in.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace testsupport {

// ThreadsNamed(prefix, pid): the same for another process (a host a test started).
inline int ThreadsNamed(const std::string& prefix, const std::string& proc = "self") {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + proc + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ends while the directory is read leaves no name: it is not counted.
    if (std::getline(comm, name) && name.compare(0, prefix.size(), prefix) == 0) ++n;
  }
  return n;
}

namespace proc_threads_internal {

inline bool TaskInCall(const std::filesystem::path& task, std::initializer_list<long> calls) {
  std::ifstream syscall(task / "syscall");
  long number = -1;  // "running" when the thread is on a processor reads as no number
  if (!(syscall >> number)) return false;
  for (const long call : calls) {
    if (number == call) return true;
  }
  return false;
}

}  // namespace proc_threads_internal

inline int ThreadsNamedInCall(const std::string& prefix, std::initializer_list<long> calls) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.compare(0, prefix.size(), prefix) != 0) continue;
    n += proc_threads_internal::TaskInCall(task.path(), calls) ? 1 : 0;
  }
  return n;
}

inline bool ThreadInCall(long tid, std::initializer_list<long> calls) {
  return proc_threads_internal::TaskInCall("/proc/self/task/" + std::to_string(tid), calls);
}

inline bool ThreadBlocked(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t end = text.rfind(") ");  // the name in parentheses may hold anything
  return end != std::string::npos && end + 2 < text.size() && (text[end + 2] == 'S' || text[end + 2] == 'D');
}

}  // namespace testsupport
