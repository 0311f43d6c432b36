#!/usr/bin/env python3
"""Uplink flood against a caster that stops reading: what the relay holds.

The host runs examples/plugs/gnss-relay.json against a caster this script plays. Once the caster
has received one uplink message it stops reading, and eight clients connect to the relay's
receiver port, send one message of a size drawn from --sizes and close, again and again, for
--secs seconds. Their messages wait in the hub for the caster client's writer, whose bound
counts each message's bytes and what its delivery keeps alive, so the host's VmRSS must level
off however small the messages are. Prints one JSON object per size range with VmRSS before,
at its sampled peak and after, VmHWM, the bytes and connections sent, and the thread count.

    bench/tcp/uplink_flood.py --plghost build/release/plghost
    bench/tcp/uplink_flood.py --plghost build/release/plghost --check --max-growth-mib 8

With --check the exit code is 1 when the host died, or VmRSS grew by --max-growth-mib or more
over its start in any size range.
"""
import argparse
import json
import os
import random
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "http"))
from proc_figures import Host, caster_listener, free_port, relay_files, status_figures  # noqa: E402


def proc_status(pid, key):
    return status_figures(pid, (key,))[key]


def dial(port, deadline):
    while time.monotonic() < deadline:
        c = socket.socket()
        try:
            c.connect(("127.0.0.1", port))
            return c
        except OSError:
            c.close()
            time.sleep(0.05)
    raise TimeoutError("the relay's receiver port %d took no connection" % port)


def flood(plghost, secs, lo, hi):
    caster = caster_listener()
    receivers_port = free_port()
    relay = Host(plghost, relay_files(caster, receivers_port))
    host = relay.proc
    try:
        up, _ = caster.accept()
        up.settimeout(30)
        # One message through, so the path is up, then the caster reads no more.
        w = dial(receivers_port, time.monotonic() + 30)
        w.sendall(b"warm|")
        got = b""
        while b"warm|" not in got:
            chunk = up.recv(4096)
            if not chunk:
                raise ConnectionError("the caster client closed before the first uplink")
            got += chunk
        w.close()
        time.sleep(1)
        out = {"sizes": "%d-%d" % (lo, hi), "rss_before_kib": proc_status(host.pid, "VmRSS")}
        stop = threading.Event()
        sent = [0, 0]
        lock = threading.Lock()

        def client(seed):
            r = random.Random(seed)
            while not stop.is_set():
                try:
                    c = dial(receivers_port, time.monotonic() + 10)
                    n = r.randint(lo, hi)
                    c.sendall(b"u" * n)
                    c.close()
                    with lock:
                        sent[0] += n
                        sent[1] += 1
                except OSError:
                    pass

        threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(8)]
        for t in threads:
            t.start()
        start = time.monotonic()
        peak = 0
        while time.monotonic() - start < secs and host.poll() is None:
            time.sleep(1)
            peak = max(peak, proc_status(host.pid, "VmRSS"))
        stop.set()
        for t in threads:
            t.join()
        out["alive"] = host.poll() is None
        if out["alive"]:
            time.sleep(2)
            out.update({
                "rss_peak_kib": peak,
                "rss_after_kib": proc_status(host.pid, "VmRSS"),
                "hwm_kib": proc_status(host.pid, "VmHWM"),
                "threads": proc_status(host.pid, "Threads"),
            })
        out.update({"sent_mb": round(sent[0] / 1e6, 1), "connections": sent[1]})
        up.close()
        return out
    finally:
        relay.stop()
        caster.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--plghost", required=True, help="the plghost executable")
    ap.add_argument("--secs", type=float, default=30, help="seconds of flood per size range")
    ap.add_argument("--sizes", default="13-13,13-2600,4000-8000", help="message size ranges, lo-hi, comma-separated")
    ap.add_argument("--check", action="store_true", help="exit 1 when the host died or a bound did not hold")
    ap.add_argument("--max-growth-mib", type=float, default=8, help="with --check: the bound of VmRSS growth")
    args = ap.parse_args()
    failures = []
    for size_range in args.sizes.split(","):
        lo, hi = (int(x) for x in size_range.split("-"))
        out = flood(os.path.abspath(args.plghost), args.secs, lo, hi)
        print(json.dumps(out), flush=True)
        if not out["alive"]:
            failures.append("%s: the host died" % out["sizes"])
            continue
        growth = (max(out["rss_peak_kib"], out["rss_after_kib"]) - out["rss_before_kib"]) / 1024
        if growth >= args.max_growth_mib:
            failures.append("%s: VmRSS grew %.1f MiB (bound %.1f)" % (out["sizes"], growth, args.max_growth_mib))
    for f in failures:
        print("uplink_flood: " + f, file=sys.stderr)
    return 1 if args.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
