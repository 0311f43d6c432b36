// OpenSSL's errors as this system reports them: texts, and error codes of their own category
// whose message is OpenSSL's reason.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

namespace platform::tls {

// The reason of the oldest error in this thread's OpenSSL error queue, which it empties;
// "unknown error" when the queue is empty.
std::string LastErrorText();

// The category of codes made from OpenSSL's packed error numbers; message() is the reason.
const boost::system::error_category& Category();

// A read that found the connection ended without the peer's close_notify: what was received may
// have been cut short.
boost::system::error_code StreamTruncated();

}  // namespace platform::tls
