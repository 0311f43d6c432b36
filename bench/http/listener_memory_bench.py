#!/usr/bin/env python3
"""Memory of the shared HTTP listener per idle WebSocket and per held upload, against nginx.

A benchmark, not a test: it runs only when called.

    bench/http/listener_memory_bench.py [websockets] [uploads] [upload-MiB]

plghost (build/release/plghost, built when missing, or the one $PLGHOST names) serves a WebSocket topic server and an
upload route on its control service; nginx serves the same two doors on loopback: WebSocket
upgrades proxied to a python websockets server, and uploads written by its DAV module (PUT),
which spools bodies to temporary files as plghost does. For each server the script opens the
given number of idle WebSocket connections, then the given number of uploads that send 1 MiB
and stop (held), reading the resident memory (VmRSS from /proc, all nginx processes summed)
before and after each step. Then it sends one upload of upload-MiB (1024: 1 GiB) to plghost,
streamed from a generator, and reports its VmRSS at most while sending. Prints KiB per
connection for both and the ratio (ours / nginx).
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from proc_figures import free_port, status_figures

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOUNDARY = "benchBoundary5ZyX"


def rss_kib(pids):
    return sum(status_figures(pid, ("VmRSS",)).get("VmRSS", 0) for pid in pids)


def wait_port(port, limit=20):
    until = time.time() + limit
    while time.time() < until:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    sys.exit(f"listener_memory_bench: nothing listens on {port}")


def upgrade(port, path):
    s = socket.create_connection(("127.0.0.1", port))
    # The origin of a page of the host itself: the topic server admits no other.
    s.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               f"Origin: http://127.0.0.1:{port}\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            break
        head += chunk
    if not head.startswith(b"HTTP/1.1 101"):
        sys.exit(f"listener_memory_bench: upgrade refused: {head[:80]!r}")
    return s


def held_upload(port, method, path):
    s = socket.create_connection(("127.0.0.1", port))
    part = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"held.bin\"\r\n\r\n").encode()
    s.sendall((f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\nContent-Length: 67108864\r\n\r\n").encode()
              + part + b"h" * (1 << 20))
    return s


def measure(name, pids, port, ws_path, up_method, up_path, n_ws, n_up):
    time.sleep(0.5)
    base = rss_kib(pids)
    ws = [upgrade(port, ws_path) for _ in range(n_ws)]
    time.sleep(1)
    with_ws = rss_kib(pids)
    ups = [held_upload(port, up_method, up_path) for _ in range(n_up)]
    time.sleep(2)
    with_up = rss_kib(pids)
    for s in ws + ups:
        s.close()
    per_ws = (with_ws - base) / max(n_ws, 1)
    per_up = (with_up - with_ws) / max(n_up, 1)
    print(f"{name:8s} VmRSS {base} KiB idle; {per_ws:.1f} KiB per idle WebSocket; {per_up:.1f} KiB per held upload")
    return per_ws, per_up


def big_upload(port, pid, mib):
    s = socket.create_connection(("127.0.0.1", port))
    head = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"big.bin\"\r\n\r\n").encode()
    tail = f"\r\n--{BOUNDARY}--\r\n".encode()
    size = mib << 20
    s.sendall((f"POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
               f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
               f"Content-Length: {len(head) + size + len(tail)}\r\n\r\n").encode() + head)
    before = rss_kib([pid])
    peak = before
    chunk = bytes(range(256)) * 4096
    start = time.time()
    for i in range(mib):
        s.sendall(chunk)
        if i % 32 == 0:
            peak = max(peak, rss_kib([pid]))
    s.sendall(tail)
    reply = s.recv(4096).decode(errors="replace")
    secs = time.time() - start
    s.close()
    ok = "big.bin" in reply
    print(f"plghost  upload of {mib} MiB: {'stored' if ok else 'FAILED'} in {secs:.1f} s; "
          f"VmRSS {before} KiB before, {peak} KiB at most while sending")


def main():
    n_ws = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    n_up = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    mib = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    plghost = os.environ.get("PLGHOST") or os.path.join(ROOT, "build/release/plghost")
    if not os.access(plghost, os.X_OK):
        subprocess.run(f"cd {ROOT} && cmake --preset release >/dev/null && cmake --build --preset release --target plghost",
                       shell=True, check=True)
    work = tempfile.mkdtemp(prefix="listener-bench-")
    procs = []
    try:
        # plghost: topic server on /ws and uploads on /up of its control service.
        os.makedirs(f"{work}/host/plugs")
        os.makedirs(f"{work}/host/up")
        with open(f"{work}/host/plugs/ws.json", "w") as f:
            f.write(f'{{"id":"ws","type":"http.cmd.wssvr","conf":{{"wsurl":"/ws","max-online":{n_ws + 10}}}}}')
        with open(f"{work}/host/plugs/up.json", "w") as f:
            f.write('{"id":"up","type":"net.http.fileupload","conf":{"pattern":"/up","root":"up/"}}')
        host_port = free_port()
        host = subprocess.Popen([plghost, f"-cmd-addr=127.0.0.1:{host_port}"], cwd=f"{work}/host",
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(host)
        wait_port(host_port)
        time.sleep(1)
        ours = measure("plghost", [host.pid], host_port, "/ws", "POST", "/up", n_ws, n_up)

        # nginx: the same doors. A python websockets server answers the proxied upgrades.
        ws_port, ng_port = free_port(), free_port()
        backend = subprocess.Popen([sys.executable, "-c", (
            "import asyncio, websockets\n"
            "async def h(ws, path=None):\n    await ws.wait_closed()\n"
            "async def main():\n"
            f"    async with websockets.serve(h, '127.0.0.1', {ws_port}, ping_interval=None):\n"
            "        await asyncio.Future()\n"
            "asyncio.run(main())\n")])
        procs.append(backend)
        wait_port(ws_port)
        os.makedirs(f"{work}/nginx/dav")
        conf = f"{work}/nginx/nginx.conf"
        with open(conf, "w") as f:
            f.write(f"""worker_processes 1; daemon on; pid {work}/nginx/nginx.pid; error_log {work}/nginx/error.log;
events {{ worker_connections 4096; }}
http {{ access_log off; client_body_temp_path {work}/nginx/body; proxy_temp_path {work}/nginx/proxy;
  fastcgi_temp_path {work}/nginx/fcgi; uwsgi_temp_path {work}/nginx/uwsgi; scgi_temp_path {work}/nginx/scgi;
  server {{ listen 127.0.0.1:{ng_port}; client_max_body_size 0;
    location /ws {{ proxy_pass http://127.0.0.1:{ws_port}; proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade; proxy_set_header Connection "upgrade"; proxy_read_timeout 1h; }}
    location /up {{ root {work}/nginx/dav; dav_methods PUT; create_full_put_path on; }} }} }}
""")
        subprocess.run(["nginx", "-c", conf, "-p", f"{work}/nginx"], check=True)
        wait_port(ng_port)
        with open(f"{work}/nginx/nginx.pid") as f:
            master = int(f.read().strip())
        workers = subprocess.run(["pgrep", "-P", str(master)], capture_output=True, text=True).stdout.split()
        theirs = measure("nginx", [master] + [int(w) for w in workers], ng_port, "/ws", "PUT", "/up/held.bin", n_ws, n_up)
        subprocess.run(["nginx", "-c", conf, "-p", f"{work}/nginx", "-s", "stop"], check=False)

        for label, a, b in (("idle WebSocket", ours[0], theirs[0]), ("held upload", ours[1], theirs[1])):
            ratio = a / b if b > 0 else float("inf")
            print(f"ratio per {label} (plghost / nginx): {ratio:.2f}")
        big_upload(host_port, host.pid, mib)
    finally:
        for p in procs:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
