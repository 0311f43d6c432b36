#include "platform/http/internal/conn_response_writer.h"

#include <strings.h>

#include <boost/beast/http/write.hpp>
#include <charconv>
#include <ctime>

#include "platform/http/error_reply.h"
#include "platform/http/http_date.h"
#include "platform/http/internal/status.h"

namespace platform::http::internal {
namespace {

namespace bhttp = boost::beast::http;

std::optional<uint64_t> ParseLength(const std::string& text) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

std::string OneLine(std::string value) {
  for (char& c : value) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return value;
}

bool IsField(const std::string& name, const char* field) { return strcasecmp(name.c_str(), field) == 0; }

}  // namespace

ConnResponseWriter::ConnResponseWriter(ServerStream& stream, bool head, int version, bool keep_alive)
    : stream_(stream), head_(head), version_(version), keep_alive_(keep_alive) {}

void ConnResponseWriter::WriteHeader(int status) {
  if (status_ == 0 && !committed_) status_ = ValidStatus(status);
}

bool ConnResponseWriter::Write(std::string_view bytes) {
  if (failed_) return false;
  if (!committed_) {
    if (buffer_.size() + bytes.size() <= kReplyBuffer) {
      buffer_.append(bytes);
      return true;
    }
    if (!Commit(false)) return false;
  }
  return Send(bytes, true);
}

bool ConnResponseWriter::Flush() {
  if (failed_) return false;
  return committed_ || Commit(false);
}

void ConnResponseWriter::Reset() {
  if (committed_) return;
  headers_.Clear();
  status_ = 0;
  buffer_.clear();
}

bool ConnResponseWriter::Hijack(HijackedConn& out) {
  if (committed_ || failed_ || hijack_fd_ < 0 || hijack_buffer_ == nullptr) return false;
  const auto data = hijack_buffer_->data();
  out.fd = hijack_fd_;
  out.pending.assign(static_cast<const char*>(data.data()), data.size());
  hijack_buffer_->consume(data.size());
  // Nothing more goes out from here, and the connection closes after the handler.
  committed_ = true;
  failed_ = true;
  hijacked_ = true;
  if (on_hijack_) on_hijack_();
  return true;
}

bool ConnResponseWriter::Finish() {
  if (!committed_) {
    Commit(true);
  } else if (!failed_ && body_allowed_) {
    Send({}, false);
  }
  if (declared_length_ && sent_ != *declared_length_ && body_allowed_) keep_alive_ = false;
  return keep_alive_ && !failed_;
}

void ConnResponseWriter::PrepareHeader(int status) {
  message_.result(static_cast<unsigned>(status));
  message_.version(static_cast<unsigned>(version_));
  for (const auto& [name, value] : headers_.Fields()) {
    // Framing is the writer's own business: the handler's values are read, not copied.
    if (IsField(name, "Content-Length") || IsField(name, "Transfer-Encoding")) continue;
    if (IsField(name, "Connection")) {
      if (strcasecmp(value.c_str(), "close") == 0) keep_alive_ = false;
      continue;
    }
    // A handler may copy request input into a header: a bad name is left out and line breaks
    // in a value become spaces, so no text can add fields or end the header early.
    if (!IsValidHeaderName(name)) continue;
    message_.insert(name, IsValidHeaderValue(value) ? value : OneLine(value));
  }
  if (!headers_.Has("Date")) message_.set(bhttp::field::date, FormatHttpDate(std::time(nullptr)));
}

bool ConnResponseWriter::Commit(bool final) {
  if (refuse_flag_ != nullptr && *refuse_flag_) {
    refuse_flag_ = nullptr;
    Reset();
    Error(*this, StatusLine(413), 413);
    keep_alive_ = false;
    Commit(true);
    failed_ = true;
    return false;
  }
  committed_ = true;
  const int status = status_ == 0 ? 200 : status_;
  const bool bodiless_status = status == 204 || status == 304;
  body_allowed_ = !bodiless_status && !head_;
  PrepareHeader(status);
  const auto declared = ParseLength(headers_.Get("Content-Length"));

  if (final) {
    // The whole body is known, so its true length goes out (a HEAD reply tells the length the
    // handler declared, else what it wrote).
    if (!bodiless_status) message_.content_length(head_ && declared ? *declared : buffer_.size());
  } else if (!bodiless_status) {
    if (declared) {
      declared_length_ = declared;
      message_.content_length(*declared);
    } else if (version_ >= 11) {
      message_.chunked(true);
    } else {
      keep_alive_ = false;  // an HTTP/1.0 body of unknown length ends with the connection
    }
  }
  message_.keep_alive(keep_alive_);

  serializer_.emplace(message_);
  boost::system::error_code ec;
  if (final && body_allowed_) {
    message_.body().data = buffer_.data();
    message_.body().size = buffer_.size();
    message_.body().more = false;
    bhttp::write(stream_, *serializer_, ec);
    sent_ = buffer_.size();
  } else {
    serializer_->split(true);
    bhttp::write_header(stream_, *serializer_, ec);
  }
  if (ec) {
    failed_ = true;
    return false;
  }
  if (final) return true;
  std::string pending;
  pending.swap(buffer_);
  return pending.empty() || Send(pending, true);
}

bool ConnResponseWriter::Send(std::string_view piece, bool more) {
  if (failed_) return false;
  if (!body_allowed_) return true;
  if (more && piece.empty()) return true;
  if (declared_length_ && sent_ + piece.size() > *declared_length_) {
    keep_alive_ = false;
    return false;  // more than the declared Content-Length would break the framing
  }
  message_.body().data = const_cast<char*>(piece.data());
  message_.body().size = piece.size();
  message_.body().more = more;
  boost::system::error_code ec;
  bhttp::write(stream_, *serializer_, ec);
  if (ec == bhttp::error::need_buffer) ec = {};
  if (ec) {
    failed_ = true;
    return false;
  }
  sent_ += piece.size();
  return true;
}

}  // namespace platform::http::internal
