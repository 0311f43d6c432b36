#!/usr/bin/env python3
"""What clients that read slowly or send wide requests make an HTTP server hold, against nginx.

A benchmark, not a test: it runs when called (the end-to-end test runs it without nginx).

    bench/http/slow_clients_bench.py pipeline [connections] [requests]
    bench/http/slow_clients_bench.py fields [connections] [fields]
    bench/http/slow_clients_bench.py listing [clients] [entries] [rounds]

plghost (build/release/plghost, or the one $PLGHOST names) is started in a fresh directory with
its control service on loopback and a file server on /files/ listing pub/; then nginx (unless
BENCH_REFERENCE=none) with the same doors: pub/ listed by autoindex on /files/, a static page of
the change log's size on /plug/changed. Each phase reads the server's VmRSS, VmHWM, threads and
descriptors from /proc (KiB; nginx's processes summed) before, during and after:

- pipeline: connections from eight addresses (127.0.0.2-9, 32 each at most: the listener's
  per-address share) each send requests pipelined GETs of the change log's page and never read
  a reply. Reports when the server cut them (seconds after they were opened) and whether a
  client of another address (127.0.0.200) was answered meanwhile.
- fields: connections send one request of that many header fields (6 bytes each) and read the
  answer's status line; then the same with heads of the same size in one field. Reports the
  answers and, for each, VmHWM over the baseline per connection.
- listing: pub/ gets that many empty files (20-character names); clients run curl on the
  listing at once, rounds times each; reports the bytes each got, the peak and the VmRSS left a
  few seconds after the last.

Prints the ratio (plghost / nginx) of the phase's figure (cut time, KiB per connection, VmRSS
held), then one JSON object of all figures as its last line.
"""
import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

from proc_figures import descriptors, free_port, status_figures

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def figures(pids):
    """VmRSS, VmHWM, threads and descriptors of the server's processes, summed."""
    out = {"VmRSS": 0, "VmHWM": 0, "Threads": 0, "fds": 0}
    for pid in pids:
        for key, value in status_figures(pid).items():
            out[key] += value
        out["fds"] += descriptors(pid)
    return out


def settle(pids, limit=10):
    """VmRSS once two readings half a second apart differ by less than 256 KiB."""
    last = figures(pids)["VmRSS"]
    for _ in range(limit * 2):
        time.sleep(0.5)
        now = figures(pids)["VmRSS"]
        if abs(now - last) < 256:
            return now
        last = now
    return last


def connect(port, source):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def status_line(port, source="127.0.0.1", path="/plug/nosuch", timeout=3):
    try:
        s = connect(port, source)
        s.settimeout(timeout)
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        line = s.makefile("rb").readline()
        s.close()
        return line.decode(errors="replace").rstrip("\r\n")
    except OSError as e:
        return f"error: {e}"


def sources(n):
    return [f"127.0.0.{2 + i // 32}" for i in range(n)]


def pipeline(pids, port, n, requests):
    # The change log's page (about 3 KB): the replies fill the socket buffers.
    payload = b"GET /plug/changed HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" * requests
    base = figures(pids)
    socks = [connect(port, src) for src in sources(n)]
    opened = time.time()

    def send(s):
        try:
            s.sendall(payload)
        except OSError:
            pass

    senders = [threading.Thread(target=send, args=(s,), daemon=True) for s in socks]
    for t in senders:
        t.start()
    poller = select.poll()
    for s in socks:
        poller.register(s, select.POLLRDHUP)
    cut = {}
    peak = dict(base)
    probes = []
    next_probe = time.time() + 1
    while len(cut) < n and time.time() - opened < 180:
        for fd, events in poller.poll(200):
            if events & (select.POLLHUP | select.POLLERR | select.POLLRDHUP) and fd not in cut:
                cut[fd] = time.time() - opened
                poller.unregister(fd)
        now = figures(pids)
        peak = {k: max(peak[k], now[k]) for k in peak}
        if time.time() >= next_probe and len(cut) < n:
            probes.append(status_line(port, "127.0.0.200"))
            next_probe = time.time() + 1
    for s in socks:
        s.close()
    times = sorted(cut.values())
    return {"connections": n, "requests_each": requests, "cut": len(times),
            "cut_first_s": round(times[0], 1) if times else None,
            "cut_median_s": round(times[len(times) // 2], 1) if times else None,
            "cut_last_s": round(times[-1], 1) if times else None,
            "probes": len(probes), "probes_answered": sum(1 for p in probes if p.startswith("HTTP/1.1 404")),
            "rss_before": base["VmRSS"], "peak": peak}


def threads_back(pids, threads, limit=15):
    until = time.time() + limit
    while figures(pids)["Threads"] > threads + 2 and time.time() < until:
        time.sleep(0.2)


def heads(pids, port, n, head):
    """n connections send head and read the start of the answer; answers and VmHWM per connection."""
    base = figures(pids)
    for pid in pids:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")  # VmHWM starts again from VmRSS
    socks = [connect(port, src) for src in sources(n)]
    for s in socks:
        s.sendall(head)
    answers = {}
    for s in socks:
        s.settimeout(30)
        try:
            line = s.recv(4096).split(b"\r\n")[0].decode(errors="replace")
        except OSError as e:
            line = f"error: {e}"
        answers[line] = answers.get(line, 0) + 1
    peak = figures(pids)["VmHWM"]
    for s in socks:
        s.close()
    threads_back(pids, base["Threads"])
    settle(pids)
    return answers, round((peak - base["VmRSS"]) / n, 1)


def fields(pids, port, n, count):
    """Heads of count fields against heads of the same size in one field."""
    start = b"GET /plug/nosuch HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    wide = start + b"X:vv\r\n" * count + b"\r\n"
    narrow = start + b"X:" + b"v" * (len(wide) - len(start) - 6) + b"\r\n\r\n"
    narrow_answers, narrow_kib = heads(pids, port, n, narrow)
    wide_answers, wide_kib = heads(pids, port, n, wide)
    return {"connections": n, "fields": count, "head_bytes": len(wide), "answers": wide_answers,
            "hwm_per_connection_kib": wide_kib, "one_field_answers": narrow_answers,
            "one_field_hwm_per_connection_kib": narrow_kib}


def listing(pids, port, work, clients, entries, rounds):
    pub = os.path.join(work, "pub")
    for i in range(len(os.listdir(pub)), entries):
        open(os.path.join(pub, f"entry-{i:07d}-abcdefg"), "w").close()
    url = f"http://127.0.0.1:{port}/files/"
    base = settle(pids)
    peak = figures(pids)
    start = time.time()
    runs = [subprocess.Popen(["sh", "-c", f"for i in $(seq {rounds}); do curl -q -s --noproxy '*' --max-time 120 "
                              f"-o /dev/null -w '%{{size_download}}\\n' {url}; done"], stdout=subprocess.PIPE)
            for _ in range(clients)]
    while any(r.poll() is None for r in runs):
        now = figures(pids)
        peak = {k: max(peak[k], now[k]) for k in peak}
        time.sleep(0.05)
    secs = time.time() - start
    sizes = sorted({int(x) for r in runs for x in r.stdout.read().split()})
    after = settle(pids)
    return {"clients": clients, "entries": entries, "rounds": rounds, "seconds": round(secs, 1),
            "sizes": sizes, "rss_before": base, "peak": peak, "rss_after": after}


def start_plghost(work, port):
    plghost = os.environ.get("PLGHOST") or os.path.join(ROOT, "build/release/plghost")
    os.makedirs(os.path.join(work, "plugs"))
    with open(os.path.join(work, "plugs", "files.json"), "w") as f:
        f.write('{"id":"files","type":"net.http.filesvr","conf":{"pattern":"/files/","path":"pub","listfiles":"true"}}')
    host = subprocess.Popen([plghost, f"-cmd-addr=127.0.0.1:{port}"], cwd=work,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [host.pid], lambda: (host.kill(), host.wait()), lambda: host.poll() is None


def start_nginx(work, port, changed_bytes):
    """nginx with the same doors: the listing of pub/ on /files/, a page of the change log's size."""
    root = os.path.join(work, "nginx")
    os.makedirs(os.path.join(root, "www", "plug"))
    with open(os.path.join(root, "www", "plug", "changed"), "w") as f:
        f.write("c" * changed_bytes)
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""worker_processes 1; daemon on; pid {root}/nginx.pid; error_log {root}/error.log;
events {{ worker_connections 4096; }}
http {{ access_log off; client_body_temp_path {root}/body; proxy_temp_path {root}/proxy;
  fastcgi_temp_path {root}/fcgi; uwsgi_temp_path {root}/uwsgi; scgi_temp_path {root}/scgi;
  server {{ listen 127.0.0.1:{port}; root {root}/www;
    location /files/ {{ alias {work}/pub/; autoindex on; }} }} }}
""")
    subprocess.run(["nginx", "-c", conf, "-p", root], check=True)
    with open(os.path.join(root, "nginx.pid")) as f:
        master = int(f.read().strip())
    workers = [int(w) for w in subprocess.run(["pgrep", "-P", str(master)], capture_output=True,
                                              text=True).stdout.split()]
    stop = lambda: subprocess.run(["nginx", "-c", conf, "-p", root, "-s", "stop"], check=False)
    return [master] + workers, stop, lambda: os.path.exists(f"/proc/{master}")


def run(server, phase, args, work, changed_bytes=0):
    port = free_port()
    pids, stop, running = start_plghost(work, port) if server == "plghost" else start_nginx(work, port, changed_bytes)
    try:
        until = time.time() + 30
        while not status_line(port, path="/files/").startswith("HTTP/1.1 200"):
            if time.time() > until or not running():
                sys.exit(f"slow_clients_bench: {server} does not serve /files/")
            time.sleep(0.2)
        settle(pids)
        base = figures(pids)
        if phase == "pipeline":
            out = pipeline(pids, port, *(args or [256, 20000]))
        elif phase == "fields":
            out = fields(pids, port, *(args or [256, 10500]))
        elif phase == "listing":
            out = listing(pids, port, work, *(args or [20, 50000, 1]))
        else:
            sys.exit(__doc__)
        out["operator_after"] = status_line(port)
        # Once the connections' threads have ended: what the server keeps after the phase.
        threads_back(pids, base["Threads"])
        settle(pids)
        out["end"] = figures(pids)
        out["running"] = running()
        out["changed_bytes"] = len(fetch(port, "/plug/changed"))
        return out
    finally:
        stop()


def fetch(port, path):
    s = connect(port, "127.0.0.1")
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
    data = s.makefile("rb").read()
    s.close()
    return data.split(b"\r\n\r\n", 1)[-1]


# The figure of each phase that the ratio compares (lower is better; None: not reached).
KEY_FIGURE = {"pipeline": lambda r: r["cut_last_s"],
              "fields": lambda r: r["hwm_per_connection_kib"],
              "listing": lambda r: r["peak"]["VmRSS"] - r["rss_before"]}


def main():
    phase = sys.argv[1] if len(sys.argv) > 1 else "pipeline"
    args = [int(a) for a in sys.argv[2:]]
    work = tempfile.mkdtemp(prefix="slow-clients-")
    os.chmod(work, 0o755)  # nginx's workers may run as another user
    os.makedirs(os.path.join(work, "pub"))
    try:
        results = {"plghost": run("plghost", phase, args, work)}
        if os.environ.get("BENCH_REFERENCE", "nginx") == "nginx":
            results["nginx"] = run("nginx", phase, args, work, results["plghost"]["changed_bytes"])
            ours, theirs = KEY_FIGURE[phase](results["plghost"]), KEY_FIGURE[phase](results["nginx"])
            results["ratio"] = round(ours / theirs, 2) if ours is not None and theirs else None
            print(f"{phase}: plghost {ours}, nginx {theirs}, ratio (plghost / nginx) {results['ratio']}")
        print(json.dumps(results))
    finally:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
