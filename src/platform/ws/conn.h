// platform::ws::Conn: one open WebSocket connection (RFC 6455) on a connected socket, after the
// handshake (handshake.h makes them).
//
// ReadMessage returns the next whole data message (text or binary, fragments joined) and deals
// with the control frames on the way: a ping is answered with a pong, a pong is skipped, and a
// close frame is answered and reported as the error "websocket: close <code> <reason>". A
// close frame that breaks RFC 6455 7.4 (a 1-byte body, a code that may not be sent such as 0,
// 1005 or 5000) is answered with 1002, one whose reason is not UTF-8 with 1007.
// A message larger than max_message_bytes, or a frame that breaks the protocol, is answered
// with a close frame and fails the read; so a peer can never make one connection hold more
// than that much. One thread reads at a time.
//
// WriteMessage writes one final frame and may be called from any thread: frames (pongs
// included) go out whole, one after another, never interleaved. A write that fails or misses
// its write deadline leaves a half-sent frame, so it shuts the connection down: the next read
// fails too.
//
// A text message must be valid UTF-8 (RFC 6455 section 8.1): one that is not fails the read
// with a close frame 1007 ("websocket: invalid UTF-8 in text frame"), and WriteMessage refuses
// to send one. Shutdown, from any thread, ends a waiting read or write. A client connection owns its socket
// and closes it when the Conn goes; a server connection borrows the HTTP server's descriptor,
// which the server closes after its handler returns, so the handler Retires it first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/socket.h"
#include "platform/tls/socket_stream.h"

namespace platform::ws {

enum Opcode : int { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

struct ConnOptions {
  size_t max_message_bytes = 1024 * 1024;
  std::chrono::milliseconds write_timeout{30000};  // zero: no limit
  // When not zero: a peer from which nothing arrived for this long is sent a ping, and when
  // nothing arrives for as long again, the read fails ("websocket: peer idle"). A live peer
  // answers the ping (every conforming endpoint does), so only a vanished or silent one goes.
  std::chrono::milliseconds idle_timeout{0};
};

class Conn {
 public:
  enum class Role { kClient, kServer };

  // A client connection that owns socket and speaks through stream (plain or TLS) on it.
  Conn(net::Socket socket, std::unique_ptr<tls::SocketStream> stream, std::string pending, ConnOptions options,
       std::string location);
  // A connection on a descriptor that stays its owner's (server side).
  Conn(Role role, int borrowed_fd, std::string pending, ConnOptions options, std::string location);
  ~Conn() = default;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // No error and the message, or the error: of kind kEndOfStream when the peer closed ("EOF") or
  // sent a close frame ("websocket: close <code> ..."), kTimeout for a peer idle past its time,
  // kOutOfRange for a message over the limit, kInvalidInput for a frame against the protocol.
  // on_frame is called after every frame header read.
  os::Error ReadMessage(int& opcode, std::string& payload, const std::function<void()>& on_frame = {});
  // No error once the whole frame is written (kEndOfStream once the connection is closed).
  os::Error WriteMessage(int opcode, std::string_view payload);
  void Shutdown();
  // Ends writing for good, waiting for a write in progress: once it returns, no thread touches
  // the descriptor through this Conn any more (a server handler calls it before returning the
  // descriptor to the HTTP server, which closes it).
  void Retire();

  // The URL dialled (client) or the request's path (server).
  const std::string& Location() const { return location_; }

 private:
  struct Header {
    bool fin = false;
    int opcode = 0;
    bool masked = false;
    uint64_t length = 0;
    uint8_t mask[4] = {0, 0, 0, 0};
  };

  os::Error Fill(size_t n);                                  // until n unread bytes are buffered
  os::Error ReadChunk(std::span<uint8_t> buf, size_t& got);  // one read, with the idle rule
  os::Error ReadHeader(Header& h);
  os::Error ReadPayload(const Header& h, std::string& out);
  os::Error Fail(uint16_t code, std::string error);            // sends a close frame, returns error
  os::Error WriteFrame(int opcode, std::string_view payload);  // write_mu_ held

  const Role role_;
  net::Socket owned_;
  const int fd_;
  const ConnOptions options_;
  const std::string location_;
  const std::unique_ptr<tls::SocketStream> stream_;  // goes before owned_ closes the socket

  std::string rbuf_;  // reader's
  size_t rpos_ = 0;
  bool ping_sent_ = false;  // reader's: an idle peer was pinged and has not sent anything since

  std::mutex write_mu_;
  bool broken_ = false;      // guarded by write_mu_: a write failed half-way
  bool close_sent_ = false;  // guarded by write_mu_
};

}  // namespace platform::ws
