// Close frames at both ends of the real host's WebSocket connections: a close code no
// endpoint may send, or a 1-byte close body, is answered with 1002; a reason that is not UTF-8
// with 1007; a sound close gets its own code back. The server end is the host's topic server
// behind a client that writes its frames by hand; the client end is the host's WebSocket client
// against a python3 server that writes the server's close frames by hand, one client item per
// case (each dials once at once, so no redial pause is waited for).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/raw_ws.h"
#include "support/tcp_peers.h"
#include "support/ws_peers.h"

namespace {

using tcptest::Peer;

struct CloseCase {
  std::string body;
  int answer;
};

std::vector<CloseCase> CloseCases() {
  const auto code = [](int c) { return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)}; };
  std::vector<CloseCase> cases;
  for (int bad : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999, 5000, 65535}) cases.push_back({code(bad), 1002});
  cases.push_back({"\x03", 1002});
  cases.push_back({code(1000) + "bad \xC3\x28", 1007});
  cases.push_back({code(1001) + "\xED\xA0\x80", 1007});  // an encoded surrogate
  for (int good : {1000, 1001, 1003, 1008, 1011, 3000, 4999}) cases.push_back({code(good) + "再见", good});
  return cases;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

TEST(WsCloseFrames, TheTopicServerChecksTheClientsCloseFrames) {
  const uint16_t port = e2e::FreeLoopbackPort();
  e2e::HostProcess host({.files = {{"plugs/ws.json", R"({"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}})"}},
                         .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port), "-app-uuid=E2ECLOSESVR"}});
  ASSERT_TRUE(host.Start().Ok());
  ASSERT_TRUE(Peer(Peer::DialWhenListening(port)).valid()) << host.Output();
  // plugs/ is loaded after the control service listens: the topic server's route comes later.
  ASSERT_TRUE(e2e::WaitUntil([&] { return tcptest::StatusLine(port, tcptest::GetRequest("/ws")).find("404") == std::string::npos; }))
      << host.Output();
  for (const CloseCase& c : CloseCases()) {
    SCOPED_TRACE(Hex(c.body));
    testsupport::RawWsClient raw(port, "/ws");
    ASSERT_EQ(raw.status(), 101) << host.Output();
    ASSERT_TRUE(raw.Send(8, c.body));
    EXPECT_EQ(raw.CloseCode(), c.answer);
  }
  EXPECT_TRUE(host.Running());
}

// Answers each upgrade to /case/<i> with the close frame whose body is argv[1 + i] (hex), then
// reads the client's close frame: one {"ev":"answer","case":i,"code":c} line per connection.
constexpr const char* kClosingServer = R"PY(
import base64, hashlib, json, socket, sys, threading
bodies = [bytes.fromhex(h) for h in sys.argv[1:]]
lock = threading.Lock()
def out(**kw):
    with lock:
        sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
def read_n(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk: return None
        data += chunk
    return data
def serve(conn):
    with conn:
        conn.settimeout(30)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = conn.recv(1)
            if not chunk: return
            head += chunk
        lines = head.decode("latin-1").split("\r\n")
        case = int(lines[0].split()[1].rsplit("/", 1)[1])
        key = [l.split(":", 1)[1].strip() for l in lines if l.lower().startswith("sec-websocket-key:")][0]
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
        body = bodies[case]
        conn.sendall(bytes([0x88, len(body)]) + body)
        code = 0
        while True:
            h = read_n(conn, 2)
            if h is None: break
            n = h[1] & 0x7F
            if n == 126: n = int.from_bytes(read_n(conn, 2), "big")
            elif n == 127: n = int.from_bytes(read_n(conn, 8), "big")
            mask = read_n(conn, 4) if h[1] & 0x80 else b"\0\0\0\0"
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_n(conn, n) or b""))
            if h[0] & 0x0F == 8:
                code = int.from_bytes(payload[:2], "big") if len(payload) >= 2 else 1005
                break
        out(ev="answer", case=case, code=code)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
out(ev="port", port=listener.getsockname()[1])
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

TEST(WsCloseFrames, TheWebSocketClientChecksTheServersCloseFrames) {
  const std::vector<CloseCase> cases = CloseCases();
  std::vector<std::string> args;
  for (const CloseCase& c : cases) args.push_back(Hex(c.body));
  testsupport::PyWsPeer server(kClosingServer, args);
  const int port = server.Port();
  ASSERT_GT(port, 0);
  std::string plugs = "[";
  for (size_t i = 0; i < cases.size(); ++i) {
    plugs += std::string(i ? "," : "") + R"({"id":"c)" + std::to_string(i) + R"(","type":"net.wsclt.ex","conf":{"url":"ws://127.0.0.1:)" +
             std::to_string(port) + "/case/" + std::to_string(i) + R"("}})";
  }
  e2e::HostProcess host({.files = {{"plugs/clients.json", plugs + "]"}}, .args = {"-app-uuid=E2ECLOSECLT"}});
  ASSERT_TRUE(host.Start().Ok());
  std::map<int64_t, int64_t> answers;
  while (answers.size() < cases.size()) {
    auto e = server.Next();
    if (!e) break;
    if (e->AsString("ev") == "answer" && !answers.contains(e->AsInt64("case"))) answers[e->AsInt64("case")] = e->AsInt64("code");
  }
  ASSERT_EQ(answers.size(), cases.size()) << host.Output();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[static_cast<int64_t>(i)], cases[i].answer) << Hex(cases[i].body);
  }
  EXPECT_TRUE(host.Running());
}

}  // namespace
