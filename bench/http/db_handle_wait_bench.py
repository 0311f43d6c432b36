#!/usr/bin/env python3
"""Throughput of one sqlite3 list resource of db.base at 256 connections against 16 connections,
on the same plghost in the same run; prints both rates and the ratio (256 / 16). The reference
is the same list at 16 connections: with the handle limit of 32, 256 connections wait for
handles, and that wait must cost (next to) nothing. A benchmark, not a test: it runs only when
called.

    bench/http/db_handle_wait_bench.py [--plghost PATH] [--seconds N] [--check]

The client is the bench's own (asyncio, keep-alive HTTP/1.1): one peer address holds at most a
share of the listener, so the connections come from 127.0.0.2 and up, 16 per address. --check
exits 1 when the ratio is below 0.8.
"""
import argparse, asyncio, json, os, shutil, socket, subprocess, sys, tempfile, time

from proc_figures import free_port

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PER_ADDRESS = 16


async def client(port, source, body, stop_at, counts):
    reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
    request = (f"POST /db/l/list HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
               f"Content-Length: {len(body)}\r\n\r\n").encode() + body
    try:
        while time.monotonic() < stop_at:
            writer.write(request)
            head = await reader.readuntil(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            reply = await reader.readexactly(length)
            if head.startswith(b"HTTP/1.1 200") and b'"code":0' in reply:
                counts[0] += 1
            else:
                counts[1] += 1
    finally:
        writer.close()


async def rate(port, connections, seconds):
    counts = [0, 0]
    stop_at = time.monotonic() + seconds
    body = b"{}"
    tasks = [client(port, f"127.0.0.{2 + i // PER_ADDRESS}", body, stop_at, counts) for i in range(connections)]
    started = time.monotonic()
    await asyncio.gather(*tasks)
    return counts[0] / (time.monotonic() - started), counts[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plghost", default=os.path.join(ROOT, "build", "release", "plghost"))
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--check", action="store_true")
    a = ap.parse_args()
    work = tempfile.mkdtemp()
    port = free_port()
    db = os.path.join(work, "bench.db")
    subprocess.run(["sqlite3", db, "create table t (id integer primary key, name text);"
                    "insert into t values (1, 'a'), (2, 'b'), (3, 'c');"], check=True)
    plug = {"id": "db1", "type": "db.base", "conf": {
        "api-prefix": "/db/", "default-datasourceid": "d",
        "datasource": [{"id": "d", "connstring": db, "drivername": "sqlite3"}],
        "dbres": {"l": {"$sel": {"type": 1, "sql": "select id, name from t"}}}}}
    os.makedirs(os.path.join(work, "plugs"))
    with open(os.path.join(work, "plugs", "db.json"), "w") as f:
        json.dump([plug], f)
    host = subprocess.Popen([os.path.abspath(a.plghost), f"-cmd-addr=127.0.0.1:{port}"], cwd=work,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        asyncio.run(rate(port, 16, 1))  # warm-up
        low, low_err = asyncio.run(rate(port, 16, a.seconds))
        high, high_err = asyncio.run(rate(port, 256, a.seconds))
    finally:
        host.terminate()
        host.wait()
        shutil.rmtree(work, ignore_errors=True)
    ratio = high / low if low else 0
    print(f"db list, 16 connections:  {low:.0f} req/s ({low_err} failed)")
    print(f"db list, 256 connections: {high:.0f} req/s ({high_err} failed)")
    print(f"ratio 256 / 16: {ratio:.2f}")
    if a.check and (ratio < 0.8 or low_err or high_err):
        sys.exit(1)


if __name__ == "__main__":
    main()
