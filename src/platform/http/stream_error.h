// StreamErrorKind: the kind of a failed read or write of an HTTP message, as the socket or the
// parser's error code tells it: kTimeout past a deadline, kEndOfStream when the peer ended the
// stream (also in the middle of a message), kOutOfRange for a head over its bound, kInvalidInput
// for bytes that do not read as HTTP, else kConnection (reset, broken pipe, ...).
#pragma once

#include <boost/system/error_code.hpp>

#include "platform/os/error.h"

namespace platform::http {

os::ErrorKind StreamErrorKind(const boost::system::error_code& ec);

}  // namespace platform::http
