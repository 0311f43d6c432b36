// RequestParser: the parser of one request on a server connection, its body left to a
// buffer_body (ServerBody pulls it through). It stores at most max_fields header fields (trailer
// fields of a chunked body included): the field past them fails the parse with header_limit
// before it is stored, so a head of many tiny fields makes the parser hold no more than the cap
// (the connection answers 431, as for a head over its size).
#pragma once

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>

namespace platform::http::internal {

class RequestParser final : public boost::beast::http::request_parser<boost::beast::http::buffer_body> {
 public:
  explicit RequestParser(size_t max_fields) : max_fields_(max_fields) {}

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override {
    if (++fields_ > max_fields_) {
      ec = boost::beast::http::error::header_limit;
      return;
    }
    get().insert(name, name_string, value);
  }

  const size_t max_fields_;
  size_t fields_ = 0;
};

}  // namespace platform::http::internal
