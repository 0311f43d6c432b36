// Eventually(pred): polls pred every 5 ms until it holds (true) or the limit passes (false),
// for effects that another thread or process brings about at a time of its own choosing. The
// limit only guards against a hang: a loaded machine (sanitizers, parallel tests) can be slow.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testsupport
