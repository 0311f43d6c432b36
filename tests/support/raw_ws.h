// RawWsClient: a WebSocket client that writes its frames byte by byte, for tests that must send
// what a conforming client never would (text frames that are not UTF-8) or hold connections
// open without a client library: it dials 127.0.0.1, sends the opening handshake (as a page of the
// server itself would) and reads the server's answer, then sends masked frames and reads frames as they come.
#pragma once

#include <cstdint>
#include <string>

#include "support/tcp_peers.h"

namespace testsupport {

class RawWsClient {
 public:
  // Dials port (from the loopback address source when one is given) and asks to upgrade path;
  // status() is the answer's status code (0: no answer).
  RawWsClient(uint16_t port, const std::string& path, const std::string& source = "")
      : peer_(source.empty() ? tcptest::Peer::Dial(port) : tcptest::Peer::DialFrom(port, source)) {
    if (!peer_.valid()) return;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Origin: http://" + host + "\r\n\r\n";
    if (!peer_.Send(request)) return;
    // The answer's header, byte by byte so that no frame after it is read with it.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      const std::string b = peer_.ReadN(1);
      if (b.empty()) break;
      head += b;
    }
    if (head.rfind("HTTP/1.1 ", 0) == 0 && head.size() >= 12) status_ = std::stoi(head.substr(9, 3));
  }

  int status() const { return status_; }
  tcptest::Peer& peer() { return peer_; }

  // One final frame with a fixed mask key.
  bool Send(int opcode, const std::string& payload) {
    std::string frame;
    frame.push_back(static_cast<char>(0x80 | opcode));
    const uint64_t n = payload.size();
    if (n < 126) {
      frame.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xFFFF) {
      frame.push_back(static_cast<char>(0x80 | 126));
      frame.push_back(static_cast<char>(n >> 8));
      frame.push_back(static_cast<char>(n));
    } else {
      frame.push_back(static_cast<char>(0x80 | 127));
      for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
    return peer_.Send(frame);
  }

  // The next frame from the server (unmasked): false when the stream ended first.
  bool Read(int& opcode, std::string& payload) {
    const std::string h = peer_.ReadN(2);
    if (h.size() < 2) return false;
    opcode = static_cast<uint8_t>(h[0]) & 0x0F;
    uint64_t n = static_cast<uint8_t>(h[1]) & 0x7F;
    const size_t extra = n == 126 ? 2 : n == 127 ? 8 : 0;
    if (extra > 0) {
      const std::string len = peer_.ReadN(extra);
      if (len.size() < extra) return false;
      n = 0;
      for (const char c : len) n = (n << 8) | static_cast<uint8_t>(c);
    }
    payload = peer_.ReadN(static_cast<size_t>(n));
    return payload.size() == n;
  }

  // The close code of the next close frame, skipping other frames; 0 when none came.
  int CloseCode() {
    int opcode = 0;
    std::string payload;
    while (Read(opcode, payload)) {
      if (opcode == 8) return payload.size() >= 2 ? (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]) : 1005;
    }
    return 0;
  }

 private:
  tcptest::Peer peer_;
  int status_ = 0;
};

}  // namespace testsupport
