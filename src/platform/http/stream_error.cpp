#include "platform/http/stream_error.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

namespace platform::http {

os::ErrorKind StreamErrorKind(const boost::system::error_code& ec) {
  namespace bhttp = boost::beast::http;
  if (ec == boost::asio::error::timed_out) return os::ErrorKind::kTimeout;
  if (ec == boost::asio::error::eof || ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) {
    return os::ErrorKind::kEndOfStream;
  }
  if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return os::ErrorKind::kOutOfRange;
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category()) {
    return os::ErrorKind::kInvalidInput;
  }
  return os::ErrorKind::kConnection;
}

}  // namespace platform::http
