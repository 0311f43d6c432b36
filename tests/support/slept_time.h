// testsupport::SleptTime: how long the calling thread slept (was blocked: on a lock, a condition,
// a socket, a timer) since the object was made. That is the wall-clock time less the time the
// thread ran and the time it stood ready while other threads had the CPUs, both read from
// /proc/thread-self/schedstat (exact to a scheduler tick). What a loaded machine lengthens is
// mostly the time a thread stands ready, which does not count, so a bound on the time slept
// says that a call did not wait far more surely than a bound on its wall-clock time; load still
// lengthens a sleep on a lock whose holder lost its CPU, by about one scheduling period.
// Where schedstat cannot be read, it is the wall-clock time. Used by the thread that made it.
#pragma once

#include <chrono>
#include <fstream>

namespace testsupport {

class SleptTime {
 public:
  SleptTime() : start_(Read()) {}

  std::chrono::nanoseconds Slept() const {
    const Sample now = Read();
    return (now.wall - start_.wall) - (now.busy - start_.busy);
  }

 private:
  struct Sample {
    std::chrono::nanoseconds wall;
    std::chrono::nanoseconds busy{0};  // ran and stood ready
  };

  static Sample Read() {
    long long ran = 0, ready = 0;
    std::ifstream in("/proc/thread-self/schedstat");
    const bool read = static_cast<bool>(in >> ran >> ready);
    return {std::chrono::steady_clock::now().time_since_epoch(), std::chrono::nanoseconds(read ? ran + ready : 0)};
  }

  const Sample start_;
};

}  // namespace testsupport
