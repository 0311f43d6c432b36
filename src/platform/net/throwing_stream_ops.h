// platform::net::ThrowingStreamOps<Stream>: the throwing read_some and write_some that Beast's
// synchronous stream concepts ask for besides the error_code forms, made from a stream's own
// error_code forms (CRTP). A stream derives from it and names both with using-declarations.
#pragma once

#include <boost/system/system_error.hpp>
#include <cstddef>

namespace platform::net {

template <class Stream>
class ThrowingStreamOps {
 public:
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    const size_t n = static_cast<Stream&>(*this).read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <class ConstBufferSequence>
  size_t write_some(const ConstBufferSequence& buffers) {
    boost::system::error_code ec;
    const size_t n = static_cast<Stream&>(*this).write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

}  // namespace platform::net
