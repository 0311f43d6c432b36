// platform::http::ResponseRecorder: a ResponseWriter that keeps the reply in memory, for tests
// of handlers and routers. The status is fixed by the first WriteHeader, Write or Flush.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/response_writer.h"

namespace platform::http {

class ResponseRecorder final : public ResponseWriter {
 public:
  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  bool Write(std::string_view bytes) override;
  bool Flush() override;
  bool Committed() const override { return committed_; }

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  const std::string& body() const { return body_; }

 private:
  Headers headers_;
  int status_ = 200;
  bool committed_ = false;
  std::string body_;
};

}  // namespace platform::http
