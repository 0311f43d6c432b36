#include "tcp/tcp_read_size.h"

#include <bit>

namespace zuknet {

void TcpReadSize::Took(size_t n) {
  if (n >= next_) {
    next_ = next_ * 2 > kMax ? kMax : next_ * 2;
    return;
  }
  next_ = n <= kMin ? kMin : std::bit_ceil(n);
}

}  // namespace zuknet
