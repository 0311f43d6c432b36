// ThreadsNamed(prefix): how many threads of this process run under a name that starts with
// prefix, read from /proc/self/task. A thread that was joined is gone from there; a test that
// counts right after a Stop or release sees whether any thread outlived it.
//
// ThreadsNamedInCall(prefix, calls): how many of them are inside one of the given system calls
// (SYS_... numbers) just now, as /proc/self/task/<tid>/syscall tells: a test waits for a thread
// to be blocked in a write, say, before it acts on it.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace testsupport {

inline int ThreadsNamed(const std::string& prefix) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ends while the directory is read leaves no name: it is not counted.
    if (std::getline(comm, name) && name.compare(0, prefix.size(), prefix) == 0) ++n;
  }
  return n;
}

inline int ThreadsNamedInCall(const std::string& prefix, std::initializer_list<long> calls) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;  // "running" when the thread is on a processor reads as no number
    if (!(syscall >> number)) continue;
    for (const long call : calls) n += number == call ? 1 : 0;
  }
  return n;
}

}  // namespace testsupport
