#!/usr/bin/env python3
"""Throughput of one sqlite3 list resource of db.base at 256 connections against 16 connections,
on the same plghost in the same run; prints both rates and the ratio (256 / 16). The reference
is the same list at 16 connections: with the handle limit of 32, 256 connections wait for
handles, and that wait must cost (next to) nothing. A benchmark, not a test: it runs only when
called.

    bench/http/db_handle_wait_bench.py [--plghost PATH] [--seconds N] [--clients K] [--check]

The client is the bench's own (asyncio, keep-alive HTTP/1.1), in K processes (4 by default) that
each hold a share of the connections, so that one python3 thread does not bound the rate: one
peer address holds at most a share of the listener, so the connections come from 127.0.0.2 and
up, 16 per address. Each step also prints the host's CPU per request and how busy the busiest
client process was. --check exits 1 when the ratio is below 0.8.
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


async def rate(port, connections, seconds, first=0):
    """Requests per second of connections (the first numbered first, for their addresses)."""
    counts = [0, 0]
    stop_at = time.monotonic() + seconds
    body = b"{}"
    tasks = [client(port, f"127.0.0.{2 + (first + i) // PER_ADDRESS}", body, stop_at, counts) for i in range(connections)]
    started = time.monotonic()
    await asyncio.gather(*tasks)
    return counts[0] / (time.monotonic() - started), counts[1]


def cpu_seconds(pid):
    """User and system CPU of the process so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def client_process(port, connections, seconds, first, out):
    """One client process: its rate and failures, and its own CPU seconds, written to out."""
    started = time.process_time()
    ok, failed = asyncio.run(rate(port, connections, seconds, first))
    out.send((ok, failed, time.process_time() - started))
    out.close()


def measure(port, connections, seconds, processes, host_pid):
    """The rate of connections spread over client processes, the failures, the host's CPU
    milliseconds per request and the busiest client's share of one CPU."""
    import multiprocessing
    per = connections // processes
    pipes, procs = [], []
    host_before = cpu_seconds(host_pid)
    for k in range(processes):
        mine, theirs = multiprocessing.Pipe()
        p = multiprocessing.Process(target=client_process, args=(port, per, seconds, k * per, theirs))
        p.start()
        pipes.append(mine)
        procs.append(p)
    results = [m.recv() for m in pipes]
    for p in procs:
        p.join()
    host_cpu = cpu_seconds(host_pid) - host_before
    ok = sum(r[0] for r in results)
    failed = sum(r[1] for r in results)
    done = ok * seconds
    return ok, failed, (1000 * host_cpu / done if done else 0), max(r[2] for r in results) / seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plghost", default=os.path.join(ROOT, "build", "release", "plghost"))
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--clients", type=int, default=4, help="client processes (each a share of the connections)")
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
        low, low_err, low_cpu, low_client = measure(port, 16, a.seconds, a.clients, host.pid)
        high, high_err, high_cpu, high_client = measure(port, 256, a.seconds, a.clients, host.pid)
    finally:
        host.terminate()
        host.wait()
        shutil.rmtree(work, ignore_errors=True)
    ratio = high / low if low else 0
    for n, r, err, cpu, client_cpu in ((16, low, low_err, low_cpu, low_client), (256, high, high_err, high_cpu, high_client)):
        print(f"db list, {n} connections: {r:.0f} req/s ({err} failed), host {cpu:.3f} ms CPU per request, "
              f"busiest client process {100 * client_cpu:.0f} % of a CPU")
    print(f"ratio 256 / 16: {ratio:.2f}")
    if a.check and (ratio < 0.8 or low_err or high_err):
        sys.exit(1)


if __name__ == "__main__":
    main()
