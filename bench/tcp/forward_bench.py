#!/usr/bin/env python3
"""The TCP forwarder ("comm.proxy.tcp") against socat, on the same streams in the same run.

Each round starts plghost with one forwarder from a frontend port to a backend this script
plays, and socat (TCP-LISTEN with fork to the same backend), then measures through each:
- bulk: one client pushes --megabytes MiB through the forwarder, the backend reads it all; MB/s
  from the first byte sent to the last byte read;
- latency: one client sends 200 bytes, the backend echoes them, the client waits for the echo,
  --pings times; p50 and p99 of the round trips.
Prints one JSON object per round with the figures and the ratios ours / socat (throughput: above
1 is faster; latency: below 1 is faster).

    bench/tcp/forward_bench.py --plghost build/release/plghost [--rounds 3] [--megabytes 2048]
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "http"))
from proc_figures import free_port  # noqa: E402

CHUNK = 1 << 20


def dial(port, deadline):
    while time.monotonic() < deadline:
        c = socket.socket()
        try:
            c.connect(("127.0.0.1", port))
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return c
        except OSError:
            c.close()
            time.sleep(0.05)
    raise TimeoutError("nothing listens on port %d" % port)


class Backend:
    """Accepts connections; a connection whose first byte is 'B' is drained, 'P' is echoed."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.drained = {}
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        kind = conn.recv(1)
        if kind == b"B":
            total, buf = 1, bytearray(CHUNK)
            while True:
                n = conn.recv_into(buf)
                if n == 0:
                    break
                total += n
            self.drained[conn.fileno()] = total
            conn.sendall(b"done")
        elif kind == b"P":
            while True:
                data = conn.recv(4096)
                if not data:
                    break
                conn.sendall(data)
        conn.close()


def bulk(port, megabytes):
    c = dial(port, time.monotonic() + 30)
    payload = b"x" * CHUNK
    start = time.monotonic()
    c.sendall(b"B")
    for _ in range(megabytes):
        c.sendall(payload)
    c.shutdown(socket.SHUT_WR)
    c.settimeout(120)
    reply = c.recv(16)
    secs = time.monotonic() - start
    c.close()
    if reply != b"done":
        raise RuntimeError("the backend did not confirm the stream (%r)" % reply)
    return megabytes * CHUNK / secs / 1e6


def latency(port, pings):
    c = dial(port, time.monotonic() + 30)
    c.settimeout(30)
    c.sendall(b"P")
    msg, times = b"p" * 200, []
    for _ in range(pings):
        start = time.perf_counter()
        c.sendall(msg)
        got = 0
        while got < len(msg):
            got += len(c.recv(4096))
        times.append((time.perf_counter() - start) * 1e3)
    c.close()
    times.sort()
    return {"p50_ms": statistics.median(times), "p99_ms": times[int(len(times) * 0.99) - 1]}


def measure(port, megabytes, pings):
    figures = {"bulk_mb_s": bulk(port, megabytes)}
    figures.update(latency(port, pings))
    return figures


def start_plghost(plghost, work, frontend, backend):
    os.makedirs(os.path.join(work, "plugs"), exist_ok=True)
    with open(os.path.join(work, "plugs", "forward.json"), "w") as f:
        json.dump({"id": "fwd", "type": "comm.proxy.tcp",
                   "conf": {"frontend": "127.0.0.1:%d" % frontend, "backend": "127.0.0.1:%d" % backend}}, f)
    return subprocess.Popen([os.path.abspath(plghost), "-cmd-addr=127.0.0.1:%d" % free_port()], cwd=work,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plghost", required=True)
    ap.add_argument("--socat", default="socat")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--megabytes", type=int, default=2048)
    ap.add_argument("--pings", type=int, default=2000)
    args = ap.parse_args()
    socat = shutil.which(args.socat)
    if socat is None:
        print("forward_bench: socat is not installed, nothing to compare with", file=sys.stderr)
        return 1
    backend = Backend()
    for _ in range(args.rounds):
        work = tempfile.mkdtemp(prefix="forward-bench-")
        ours_port, ref_port = free_port(), free_port()
        host = start_plghost(args.plghost, work, ours_port, backend.port)
        ref = subprocess.Popen([socat, "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % ref_port,
                                "TCP:127.0.0.1:%d" % backend.port], stderr=subprocess.DEVNULL)
        try:
            ours = measure(ours_port, args.megabytes, args.pings)
            theirs = measure(ref_port, args.megabytes, args.pings)
        finally:
            for p in (host, ref):
                p.terminate()
                p.wait(30)
            shutil.rmtree(work, ignore_errors=True)
        print(json.dumps({
            "plghost": ours, "socat": theirs,
            "ratio_bulk": ours["bulk_mb_s"] / theirs["bulk_mb_s"],
            "ratio_p50": ours["p50_ms"] / theirs["p50_ms"],
            "ratio_p99": ours["p99_ms"] / theirs["p99_ms"],
        }), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
