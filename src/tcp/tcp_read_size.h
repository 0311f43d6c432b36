// zuknet::TcpReadSize: the size of a stream's next read, following the stream's pace.
//
// It starts at kMin. A read that fills its buffer doubles the next one, up to kMax; a read that
// leaves room makes the next one the smallest power of two that holds what it got (kMin at
// least). A stream in full flow is thus read in large blocks (fewer system calls, and fewer
// buffers for a relay to fan out), while a connection that waits for data, whose last read
// was short, holds a small buffer. Not thread-safe: one reading thread uses it.
#pragma once

#include <cstddef>

namespace zuknet {

class TcpReadSize {
 public:
  static constexpr size_t kMin = 1024;
  static constexpr size_t kMax = 64 * 1024;

  size_t Next() const { return next_; }
  // The bytes the last read of Next() bytes got.
  void Took(size_t n);

 private:
  size_t next_ = kMin;
};

}  // namespace zuknet
