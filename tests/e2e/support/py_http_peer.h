// A small HTTP endpoint in python3 for the end-to-end tests, run and driven like the WebSocket
// peers (testsupport::PyWsPeer: one JSON event a line on its standard output).
//
// kHttpPeerScript MODE BODY: a threading HTTP/1.1 server on 127.0.0.1 (a free port). Events:
// {"ev":"port","port":N} once, then {"ev":"req","method":M,"path":P,"body":B} for every request
// as soon as its body has been read. GET answers 200 with BODY as JSON (MODE "paths": BODY is
// an object, and GET answers its member named by the request's path). POST answers by MODE:
//   "ok"        200 {"code":0}
//   "truncate"  a 200 status line promising 100 bytes, 10 bytes of body, then the connection ends
//   "hang"      nothing: the connection stays open, unanswered, until the script ends
//   "NNN"       a status of three digits: that status with the body {}
// The command {"cmd":"mode","text":MODE} on the script's standard input changes the mode of
// later requests and is answered {"ev":"mode"}; any other line is answered with
// {"ev":"count","n":N}, the requests received so far; closing its input ends it.
#pragma once

namespace e2e {

inline constexpr const char* kHttpPeerScript = R"PY(
import http.server, json, socketserver, sys, threading
mode, body = sys.argv[1], sys.argv[2].encode()
lock = threading.Lock()
count = 0
def out(**kw):
    with lock:
        sys.stdout.write(json.dumps(kw) + "\n"); sys.stdout.flush()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(n).decode("utf-8", "replace") if n else ""
        global count
        with lock:
            count += 1
        out(ev="req", method=self.command, path=self.path, body=data)
    def do_GET(self):
        self.read_body()
        doc = json.dumps(json.loads(body)[self.path]).encode() if mode == "paths" else body
        self.send_response(200); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(doc))); self.end_headers(); self.wfile.write(doc)
    def do_POST(self):
        self.read_body()
        if mode == "hang":
            threading.Event().wait(); return
        if mode.isdigit():
            self.send_response(int(mode)); self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "2"); self.end_headers(); self.wfile.write(b"{}"); return
        if mode == "truncate":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"code\":0,")
            self.wfile.flush(); self.close_connection = True; return
        reply = b'{"code":0}'
        self.send_response(200); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply))); self.end_headers(); self.wfile.write(reply)
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
srv = S(("127.0.0.1", 0), H)
out(ev="port", port=srv.server_address[1])
threading.Thread(target=srv.serve_forever, daemon=True).start()
for line in sys.stdin:
    try:
        cmd = json.loads(line)
    except ValueError:
        cmd = {}
    if isinstance(cmd, dict) and cmd.get("cmd") == "mode":
        mode = cmd.get("text", "")
        out(ev="mode"); continue
    with lock:
        n = count
    out(ev="count", n=n)
)PY";

}  // namespace e2e
