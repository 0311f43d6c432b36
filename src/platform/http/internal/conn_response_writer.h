// ConnResponseWriter: the ResponseWriter of one request on a server connection (contract in
// response_writer.h). It buffers up to kReplyBuffer bytes of body; a reply that ends within
// them goes out in one write with its exact Content-Length, a longer one is streamed. The
// connection loop calls Finish when the handler has returned, or Reset / Abandon when the
// handler failed. A writer given its connection with AllowHijack can hand it to the handler.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/internal/server_stream.h"
#include "platform/http/response_writer.h"

namespace platform::http::internal {

inline constexpr size_t kReplyBuffer = 32 * 1024;

class ConnResponseWriter final : public ResponseWriter {
 public:
  // head: the request was HEAD (no body goes out); version 10 or 11; keep_alive: whether the
  // request allows another one on the connection.
  ConnResponseWriter(ServerStream& stream, bool head, int version, bool keep_alive);

  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  bool Write(std::string_view bytes) override;
  bool Flush() override;
  bool Committed() const override { return committed_; }
  bool Hijack(HijackedConn& out) override;

  // Lets Hijack hand over fd together with what buffer holds beyond the request; on_hijack is
  // called once it has.
  void AllowHijack(int fd, boost::beast::flat_buffer& buffer, std::function<void()> on_hijack) {
    hijack_fd_ = fd;
    hijack_buffer_ = &buffer;
    on_hijack_ = std::move(on_hijack);
  }
  bool Hijacked() const { return hijacked_; }
  // Once *flag is set (a body over its reader's cap), the reply that is committed is 413 in
  // place of the handler's, and later writes fail: the client learns why its body was not read.
  void RefuseWhen(const bool* flag) { refuse_flag_ = flag; }
  // The connection closes after this reply (said in the reply when it is not committed yet).
  void CloseAfter() { keep_alive_ = false; }

  // Forgets status, headers and buffered body; only before the reply is committed.
  void Reset();
  // Gives the reply up half-sent: nothing more is written and the connection must close.
  void Abandon() { failed_ = true; }
  // Completes the reply. True when the connection can carry another request.
  bool Finish();

 private:
  using Message = boost::beast::http::response<boost::beast::http::buffer_body>;
  using Serializer = boost::beast::http::response_serializer<boost::beast::http::buffer_body>;

  bool Commit(bool final);
  void PrepareHeader(int status);
  bool Send(std::string_view piece, bool more);

  ServerStream& stream_;
  const bool head_;
  const int version_;
  bool keep_alive_;

  Headers headers_;
  int status_ = 0;  // 0 until WriteHeader
  std::string buffer_;
  bool committed_ = false;
  bool failed_ = false;
  bool body_allowed_ = true;
  std::optional<uint64_t> declared_length_;  // the handler's Content-Length of a streamed reply
  uint64_t sent_ = 0;
  int hijack_fd_ = -1;
  boost::beast::flat_buffer* hijack_buffer_ = nullptr;
  std::function<void()> on_hijack_;
  bool hijacked_ = false;
  const bool* refuse_flag_ = nullptr;

  Message message_;
  std::optional<Serializer> serializer_;
};

}  // namespace platform::http::internal
