// ThreadsNamed(prefix): how many threads of this process run under a name that starts with
// prefix, read from /proc/self/task. A thread that was joined is gone from there; a test that
// counts right after a Stop or release sees whether any thread outlived it.
#pragma once

#include <filesystem>
#include <fstream>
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

}  // namespace testsupport
