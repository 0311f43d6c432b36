// kCharsetPinningProxyScript UPSTREAM_PORT CHARSET: a TCP proxy in python3 in front of a MariaDB
// server on 127.0.0.1, standing for a pooler that pins each session's character set: in what a
// client sends, the statement "SET NAMES utf8mb4" becomes "SET NAMES CHARSET" (padded with
// blanks to the same length, so the protocol's packet lengths hold). Run like the WebSocket
// peers (testsupport::PyWsPeer): {"ev":"port","port":N} once; closing its input ends it.
#pragma once

namespace e2e {

inline constexpr const char* kCharsetPinningProxyScript = R"PY(
import socket, sys, threading
upstream, charset = int(sys.argv[1]), sys.argv[2]
want = b"SET NAMES utf8mb4"
pinned = (b"SET NAMES " + charset.encode()).ljust(len(want))
assert len(pinned) == len(want)
# A client writes a short statement's packet whole, and on loopback it arrives whole.
def pump(src, dst, rewrite):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data.replace(want, pinned) if rewrite else data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def serve(listener):
    while True:
        client, _ = listener.accept()
        server = socket.create_connection(("127.0.0.1", upstream))
        threading.Thread(target=pump, args=(client, server, True), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, False), daemon=True).start()
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print('{"ev":"port","port":%d}' % listener.getsockname()[1], flush=True)
threading.Thread(target=serve, args=(listener,), daemon=True).start()
sys.stdin.read()
)PY";

}  // namespace e2e
