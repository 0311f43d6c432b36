// plgbase: ObjectNumber, an object's number from the process-wide counter (utils::NextObjectDNA),
// drawn once on first demand; two threads asking at the same moment get the same number.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/object.h"

namespace plgbase {

class ObjectNumber {
 public:
  uint32_t Check() {
    uint32_t n = n_.load();
    if (n != 0) return n;
    const uint32_t drawn = utils::NextObjectDNA();
    // The first number stored wins; a number drawn by a thread that lost the race stays unused.
    return n_.compare_exchange_strong(n, drawn) ? drawn : n;
  }
  uint32_t Get() const { return n_.load(); }

 private:
  std::atomic<uint32_t> n_{0};
};

}  // namespace plgbase
