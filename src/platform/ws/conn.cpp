#include "platform/ws/conn.h"

#include <boost/asio/write.hpp>
#include <utility>

#include "platform/os/locked_field.h"
#include "platform/os/thread_random.h"
#include "platform/ws/utf8.h"

namespace platform::ws {
namespace {

constexpr size_t kReadChunk = 16 * 1024;
constexpr uint16_t kCloseNormal = 1000;
constexpr uint16_t kCloseProtocol = 1002;
constexpr uint16_t kCloseBadData = 1007;
constexpr uint16_t kCloseTooBig = 1009;
constexpr char kInvalidUtf8[] = "websocket: invalid UTF-8 in text frame";

bool IsControl(int opcode) { return opcode >= 8; }
bool IsKnown(int opcode) { return opcode <= kBinary || (opcode >= kClose && opcode <= kPong); }

void MaskKey(uint8_t key[4]) {
  const auto r = static_cast<uint32_t>(platform::os::ThreadRandom64());
  for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(r >> (8 * i));
}

std::string CloseError(std::string_view payload) {
  if (payload.size() < 2) return "websocket: close 1005 (no status)";
  const int code = (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]);
  std::string text = "websocket: close " + std::to_string(code);
  if (payload.size() > 2) {
    text += " ";
    text.append(payload.substr(2));
  }
  return text;
}

// Whether a close frame may carry code (RFC 6455 7.4): the defined codes that an endpoint may
// send (1004 is reserved; 1005, 1006 and 1015 must never be sent), and 3000-4999 for libraries
// and applications.
bool IsSendableCloseCode(int code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// What is wrong with a close frame's body: a lone byte, a code nobody may send, or a reason
// that is not UTF-8 (then the answer is 1007); 0 for a sound one.
uint16_t CloseBodyFault(std::string_view body) {
  if (body.empty()) return 0;
  if (body.size() == 1) return kCloseProtocol;
  const int code = (static_cast<uint8_t>(body[0]) << 8) | static_cast<uint8_t>(body[1]);
  if (!IsSendableCloseCode(code)) return kCloseProtocol;
  if (!IsValidUtf8(body.substr(2))) return kCloseBadData;
  return 0;
}

std::string CloseBody(uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

}  // namespace

Conn::Conn(net::Socket socket, std::unique_ptr<tls::SocketStream> stream, std::string pending, ConnOptions options,
           std::string location)
    : role_(Role::kClient),
      owned_(std::move(socket)),
      fd_(owned_.fd()),
      options_(options),
      location_(std::move(location)),
      stream_(std::move(stream)),
      rbuf_(std::move(pending)) {}

Conn::Conn(Role role, int borrowed_fd, std::string pending, ConnOptions options, std::string location)
    : role_(role),
      fd_(borrowed_fd),
      options_(options),
      location_(std::move(location)),
      stream_(std::make_unique<tls::SocketStream>(fd_)),
      rbuf_(std::move(pending)) {}

void Conn::Shutdown() { net::Shutdown(fd_); }

void Conn::Retire() { os::WriteLocked(write_mu_, broken_, true); }

os::Error Conn::Fill(size_t n) {
  while (rbuf_.size() - rpos_ < n) {
    if (rpos_ > 0) {
      rbuf_.erase(0, rpos_);
      rpos_ = 0;
    }
    const size_t have = rbuf_.size();
    rbuf_.resize(have + kReadChunk);
    size_t got = 0;
    const os::Error err =
        ReadChunk(std::span<uint8_t>(reinterpret_cast<uint8_t*>(rbuf_.data()) + have, kReadChunk), got);
    rbuf_.resize(have + got);
    if (err) return err;
  }
  return {};
}

os::Error Conn::ReadChunk(std::span<uint8_t> buf, size_t& got) {
  const bool idle_rule = options_.idle_timeout.count() > 0;
  for (;;) {
    if (idle_rule) stream_->SetReadDeadline(net::DeadlineAfter(options_.idle_timeout));
    boost::system::error_code ec;
    got = stream_->read_some(boost::asio::buffer(buf.data(), buf.size()), ec);
    if (!ec) {
      ping_sent_ = false;
      return {};
    }
    if (ec == boost::asio::error::eof) return os::Error::New(os::ErrorKind::kEndOfStream, "EOF");
    if (!idle_rule || ec != boost::asio::error::timed_out) {
      const os::ErrorKind kind =
          ec == boost::asio::error::timed_out ? os::ErrorKind::kTimeout : os::ErrorKind::kOther;
      return os::Error::New(kind, "read: " + ec.message());
    }
    if (ping_sent_) {
      Shutdown();
      return os::Error::New(os::ErrorKind::kTimeout, "websocket: peer idle");
    }
    ping_sent_ = true;
    WriteMessage(kPing, {});  // a failed ping shuts the connection: the next read says why
  }
}

os::Error Conn::ReadHeader(Header& h) {
  if (os::Error err = Fill(2)) return err;
  const auto b0 = static_cast<uint8_t>(rbuf_[rpos_]);
  const auto b1 = static_cast<uint8_t>(rbuf_[rpos_ + 1]);
  rpos_ += 2;
  h.fin = (b0 & 0x80) != 0;
  h.opcode = b0 & 0x0F;
  h.masked = (b1 & 0x80) != 0;
  h.length = b1 & 0x7F;
  if ((b0 & 0x70) != 0) return Fail(kCloseProtocol, "websocket: reserved bits set");
  if (!IsKnown(h.opcode)) return Fail(kCloseProtocol, "websocket: unknown opcode " + std::to_string(h.opcode));
  // Clients mask every frame, servers none.
  if (h.masked != (role_ == Role::kServer)) return Fail(kCloseProtocol, "websocket: bad frame mask");
  const size_t extra = h.length == 126 ? 2 : h.length == 127 ? 8 : 0;
  if (os::Error err = Fill(extra + (h.masked ? 4 : 0))) return err;
  if (extra > 0) {
    h.length = 0;
    for (size_t i = 0; i < extra; ++i) h.length = (h.length << 8) | static_cast<uint8_t>(rbuf_[rpos_ + i]);
    rpos_ += extra;
  }
  if (h.masked) {
    for (int i = 0; i < 4; ++i) h.mask[i] = static_cast<uint8_t>(rbuf_[rpos_ + i]);
    rpos_ += 4;
  }
  if (IsControl(h.opcode) && (!h.fin || h.length > 125)) return Fail(kCloseProtocol, "websocket: bad control frame");
  return {};
}

os::Error Conn::ReadPayload(const Header& h, std::string& out) {
  const size_t start = out.size();
  size_t left = static_cast<size_t>(h.length);
  while (left > 0) {
    if (rbuf_.size() == rpos_) {
      if (os::Error err = Fill(1)) return err;
    }
    const size_t take = std::min(left, rbuf_.size() - rpos_);
    out.append(rbuf_, rpos_, take);
    rpos_ += take;
    left -= take;
  }
  if (h.masked) {
    for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ h.mask[(i - start) % 4]);
  }
  return {};
}

os::Error Conn::ReadMessage(int& opcode, std::string& payload, const std::function<void()>& on_frame) {
  payload.clear();
  opcode = -1;  // no message begun
  for (;;) {
    Header h;
    if (os::Error err = ReadHeader(h)) return err;
    if (on_frame) on_frame();
    if (IsControl(h.opcode)) {
      std::string body;
      if (os::Error err = ReadPayload(h, body)) return err;
      if (h.opcode == kPing) {
        WriteMessage(kPong, body);  // a failed pong shuts the connection: the next read says why
      } else if (h.opcode == kClose) {
        if (const uint16_t fault = CloseBodyFault(body); fault != 0) {
          return Fail(fault, fault == kCloseBadData ? "websocket: invalid UTF-8 in close reason"
                                                    : "websocket: invalid close frame");
        }
        {
          std::lock_guard lock(write_mu_);
          if (!close_sent_ && !broken_) WriteFrame(kClose, body.size() >= 2 ? body.substr(0, 2) : CloseBody(kCloseNormal));
        }
        return os::Error::New(os::ErrorKind::kEndOfStream, CloseError(body));
      }
      continue;
    }
    if ((h.opcode == kContinuation) != (opcode != -1)) {
      return Fail(kCloseProtocol, "websocket: unexpected continuation or data frame");
    }
    if (h.length > options_.max_message_bytes - payload.size()) return Fail(kCloseTooBig, "websocket: read limit exceeded");
    if (opcode == -1) opcode = h.opcode;
    if (os::Error err = ReadPayload(h, payload)) return err;
    if (h.fin) {
      if (opcode == kText && !IsValidUtf8(payload)) return Fail(kCloseBadData, kInvalidUtf8);
      return {};
    }
  }
}

os::Error Conn::Fail(uint16_t code, std::string error) {
  // A message over the limit is out of range; every other fault of the peer's frames is invalid.
  const os::ErrorKind kind = code == kCloseTooBig ? os::ErrorKind::kOutOfRange : os::ErrorKind::kInvalidInput;
  {
    std::lock_guard lock(write_mu_);
    if (!close_sent_ && !broken_) WriteFrame(kClose, CloseBody(code));
  }
  Shutdown();
  return os::Error::New(kind, std::move(error));
}

os::Error Conn::WriteMessage(int opcode, std::string_view payload) {
  if (opcode == kText && !IsValidUtf8(payload))
    return os::Error::New(os::ErrorKind::kInvalidInput, kInvalidUtf8);
  std::lock_guard lock(write_mu_);
  if (broken_) return os::Error::New(os::ErrorKind::kEndOfStream, "websocket: connection closed");
  if (close_sent_) return os::Error::New(os::ErrorKind::kEndOfStream, "websocket: close sent");
  return WriteFrame(opcode, payload);
}

os::Error Conn::WriteFrame(int opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x80 | opcode));
  const uint8_t mask_bit = role_ == Role::kClient ? 0x80 : 0;
  const uint64_t n = payload.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(mask_bit | n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(mask_bit | 126));
    for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  }
  const size_t body = frame.size() + (mask_bit ? 4 : 0);
  if (mask_bit) {
    uint8_t key[4];
    MaskKey(key);
    frame.append(reinterpret_cast<const char*>(key), 4);
    frame.append(payload);
    for (size_t i = body; i < frame.size(); ++i) frame[i] = static_cast<char>(frame[i] ^ key[(i - body) % 4]);
  } else {
    frame.append(payload);
  }
  stream_->SetWriteDeadline(net::DeadlineAfter(options_.write_timeout));
  boost::system::error_code ec;
  boost::asio::write(*stream_, boost::asio::buffer(frame), ec);
  if (ec) {
    broken_ = true;
    Shutdown();
    const os::ErrorKind kind =
        ec == boost::asio::error::timed_out ? os::ErrorKind::kTimeout : os::ErrorKind::kOther;
    return os::Error::New(kind, "websocket: write: " + ec.message());
  }
  if (opcode == kClose) close_sent_ = true;
  return {};
}

}  // namespace platform::ws
