#!/usr/bin/python3
"""What bursts and steady traffic leave behind in the release plghost: memory and threads.

Three runs, each against a fresh host in a temporary directory, each printing one JSON object:

  burst   The relay of examples/plugs/gnss-relay.json; a caster this script plays sends as fast
          as loopback allows for --secs seconds to --receivers receivers that read slowly (a
          few KiB a second), which then all leave. VmRSS before the burst, at its sampled peak
          and 10 s after the last receiver left.
  subs    The WebSocket topic server: --clients clients from --addrs loopback addresses each
          subscribe --topics topics (the connection's share is taken, the rest refused), then
          all close, in --waves waves (the clients of each wave leave in the other order from
          the last's). VmRSS before, with every client of the first wave connected, subscribed
          and 10 s after the last of each wave left, the subscriptions taken and the cost of
          one (the growth from connected to subscribed over the subscriptions).
  steady  The WebSocket topic server under steady load: 10 clients subscribe one topic, one of
          them publishes 50 frames a second, so 400-500 frames a second go out; for --secs
          seconds the host's thread starts (clone calls, counted by strace with a seccomp
          filter, which stops the host only at those calls) and its CPU share.

    bench/memory/memory_bench.py --plghost build/release/plghost burst
    bench/memory/memory_bench.py --plghost build/release/plghost subs --check --max-after-mib 2

With --check the exit code is 1 when the host died or a figure is over its bound:
--max-after-mib (VmRSS 10 s after over before; burst and subs, after each wave), --max-starts
(thread starts over the steady run), --max-cpu (percent of one core, steady), --max-sub-bytes
(the cost of a subscription, subs). A steady run during which the machine's hypervisor stole
more than 5 % of a core (steal time in /proc/stat, reported as stolen_percent) is made again,
up to twice, and the run with the least stolen is the one printed and judged (its CPU figure
only when that one lost no more than 5 % either).
"""
import argparse
import asyncio
import json
import os
import re
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "http"))
from proc_figures import Host, caster_listener, free_port, relay_files, status_figures  # noqa: E402
TOPIC_SERVER = '{"id":"wssvr","type":"http.cmd.wssvr","conf":{"wsurl":"/ws"}}'
SETTLE = 10  # seconds after the last peer left
MAX_STOLEN_PERCENT = 5  # of one core, over the steady run: more, and it is made again


def rss(pid):
    return status_figures(pid, ("VmRSS",)).get("VmRSS", 0)


def wait_until(pred, limit, what):
    until = time.monotonic() + limit
    while not pred():
        if time.monotonic() > until:
            raise TimeoutError(what)
        time.sleep(0.05)


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def burst(args):
    caster = caster_listener()
    port = free_port()
    host = Host(args.plghost, relay_files(caster, port))
    try:
        up, _ = caster.accept()
        wait_until(lambda: listening(port), 30, "the receivers' port never listened")
        time.sleep(2)
        out = {"run": "burst", "receivers": args.receivers, "secs": args.secs, "rss_before_kib": rss(host.pid)}
        stop = threading.Event()
        receivers = []
        for _ in range(args.receivers):
            r = socket.create_connection(("127.0.0.1", port))
            r.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            receivers.append(r)
        got = [0]

        def slow_reader():
            # Each receiver takes a little now and then: the host's queues for it stay full.
            while not stop.is_set():
                for r in receivers:
                    r.setblocking(False)
                    try:
                        got[0] += len(r.recv(2048))
                    except OSError:
                        pass
                time.sleep(0.05)

        def flood():
            chunk = b"\xd3" + os.urandom(1023)
            up.setblocking(True)
            while not stop.is_set():
                try:
                    up.sendall(chunk * 16)
                except OSError:
                    return

        threads = [threading.Thread(target=slow_reader, daemon=True), threading.Thread(target=flood, daemon=True)]
        for t in threads:
            t.start()
        peak = 0
        start = time.monotonic()
        while time.monotonic() - start < args.secs and host.alive():
            time.sleep(0.5)
            peak = max(peak, rss(host.pid))
        stop.set()
        for t in threads:
            t.join()
        for r in receivers:
            r.close()
        time.sleep(SETTLE)
        out.update({"alive": host.alive(), "rss_peak_kib": peak, "rss_after_kib": rss(host.pid),
                    "received_mb": round(got[0] / 1e6, 1)})
        return out
    finally:
        host.stop()
        caster.close()


async def ws_open(url, local_addr=None):
    import websockets
    origin = "http://" + url.split("/")[2]
    kwargs = {"origin": origin, "max_size": None, "open_timeout": 30}
    if local_addr:
        host, port = url.split("/")[2].split(":")
        sock = socket.socket()
        sock.bind((local_addr, 0))
        sock.connect((host, int(port)))
        kwargs["sock"] = sock
    return await websockets.connect(url, **kwargs)


def subs(args):
    port = free_port()
    host = Host(args.plghost, {"plugs/ws.json": TOPIC_SERVER}, ["-cmd-addr=127.0.0.1:%d" % port])
    try:
        wait_until(lambda: listening(port), 30, "the control service never listened")
        time.sleep(2)
        url = "ws://127.0.0.1:%d/ws" % port
        out = {"run": "subs", "clients": args.clients, "addrs": args.addrs, "topics": args.topics,
               "rss_before_kib": rss(host.pid)}

        async def run(wave):
            conns, taken = [], 0
            topics = ",".join("topic/%d" % i for i in range(args.topics))
            for i in range(args.clients):
                conns.append(await ws_open(url, "127.0.0.%d" % (2 + i % args.addrs)))
            await asyncio.sleep(1)
            if wave == 0:
                out["rss_connected_kib"] = rss(host.pid)
            for ws in conns:
                await ws.send(json.dumps({"__topic": "/cmd", "cmd": "subscribe", "channels": topics}))
                reply = json.loads(await ws.recv())
                taken += int(reply.get("n", 0))
            await asyncio.sleep(1)
            if wave == 0:
                out["rss_subscribed_kib"] = rss(host.pid)
                out["threads_subscribed"] = status_figures(host.pid, ("Threads",)).get("Threads", 0)
            for ws in (conns if wave % 2 == 0 else reversed(conns)):
                await ws.close()
            return taken

        afters = []
        for wave in range(args.waves):
            taken = asyncio.run(run(wave))
            if wave == 0:
                out["subscriptions"] = taken
            time.sleep(SETTLE)
            afters.append(rss(host.pid))
        out.update({"alive": host.alive(), "rss_after_kib": max(afters),
                    "threads_after": status_figures(host.pid, ("Threads",)).get("Threads", 0)})
        if args.waves > 1:
            out["rss_after_each_wave_kib"] = afters
        if out["subscriptions"]:
            out["bytes_per_subscription"] = round(
                (out["rss_subscribed_kib"] - out["rss_connected_kib"]) * 1024 / out["subscriptions"])
        return out
    finally:
        host.stop()


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def stolen_ticks():
    """The machine's steal time so far (a virtual machine's CPU time its hypervisor gave others)."""
    with open("/proc/stat") as f:
        fields = f.readline().split()
    return int(fields[8]) if len(fields) > 8 else 0


def steady(args):
    port = free_port()
    log = tempfile.mktemp(prefix="memory-bench-strace-")
    wrap = ("strace", "-f", "--seccomp-bpf", "-qq", "-e", "trace=clone,clone3", "-o", log)
    host = Host(args.plghost, {"plugs/ws.json": TOPIC_SERVER}, ["-cmd-addr=127.0.0.1:%d" % port], wrap)
    try:
        wait_until(lambda: listening(port), 30, "the control service never listened")
        pid = host.host_pid()
        url = "ws://127.0.0.1:%d/ws" % port

        def clones():
            try:
                return sum(1 for line in open(log) if re.search(r"clone3?\(", line))
            except FileNotFoundError:
                return 0

        async def run():
            readers = [await ws_open(url) for _ in range(10)]
            for ws in readers:
                await ws.send(json.dumps({"__topic": "/cmd", "cmd": "subscribe", "channels": "steady"}))
                await ws.recv()
            received = [0]

            async def read(ws):
                while True:
                    await ws.recv()
                    received[0] += 1

            tasks = [asyncio.create_task(read(ws)) for ws in readers]
            writer = readers[0]
            frame = json.dumps({"__topic": "steady", "v": "x" * 64})

            async def publish(secs):
                until = time.monotonic() + secs
                next_at = time.monotonic()
                while time.monotonic() < until:
                    await writer.send(frame)
                    next_at += 1 / 50
                    await asyncio.sleep(max(0, next_at - time.monotonic()))

            await publish(3)  # warm-up: the pool grows to what the load needs
            starts, ticks, stolen, t0, got = clones(), cpu_ticks(pid), stolen_ticks(), time.monotonic(), received[0]
            await publish(args.secs)
            elapsed = time.monotonic() - t0
            per_core = 100 / os.sysconf("SC_CLK_TCK") / elapsed
            result = {"thread_starts": clones() - starts,
                      "cpu_percent": round((cpu_ticks(pid) - ticks) * per_core, 1),
                      "frames_out_per_sec": round((received[0] - got) / elapsed),
                      "stolen_percent": round((stolen_ticks() - stolen) * per_core, 1)}
            for t in tasks:
                t.cancel()
            for ws in readers:
                await ws.close()
            return result

        out = {"run": "steady", "secs": args.secs}
        out.update(asyncio.run(run()))
        out["alive"] = host.alive()
        out["threads"] = status_figures(pid, ("Threads",)).get("Threads", 0)
        return out
    finally:
        host.stop()
        if os.path.exists(log):
            os.unlink(log)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--plghost", required=True)
    p.add_argument("run", choices=("burst", "subs", "steady"))
    p.add_argument("--secs", type=float, default=20)
    p.add_argument("--receivers", type=int, default=200)
    p.add_argument("--clients", type=int, default=256)
    p.add_argument("--addrs", type=int, default=20)
    p.add_argument("--topics", type=int, default=1000)
    p.add_argument("--waves", type=int, default=1)
    p.add_argument("--check", action="store_true")
    p.add_argument("--max-after-mib", type=float, default=2)
    p.add_argument("--max-starts", type=int, default=5)
    p.add_argument("--max-cpu", type=float, default=10)
    p.add_argument("--max-sub-bytes", type=int, default=400)
    args = p.parse_args()
    args.plghost = os.path.abspath(args.plghost)
    run = {"burst": burst, "subs": subs, "steady": steady}[args.run]
    out = run(args)
    # A virtual machine whose hypervisor gave its CPUs to others while the steady load ran has
    # the host's threads stalled and their time inflated: the run is made again, up to twice,
    # and the one with the least time stolen is judged.
    for _ in range(2):
        if out.get("stolen_percent", 0) <= MAX_STOLEN_PERCENT:
            break
        again = run(args)
        if again.get("stolen_percent", 0) < out["stolen_percent"]:
            out = again
    print(json.dumps(out))
    if not args.check:
        return 0
    bad = not out.get("alive")
    if "rss_after_kib" in out:
        bad |= out["rss_after_kib"] - out["rss_before_kib"] > args.max_after_mib * 1024
    if "bytes_per_subscription" in out:
        bad |= out["bytes_per_subscription"] > args.max_sub_bytes
    if "thread_starts" in out:
        bad |= out["thread_starts"] > args.max_starts
        if out["stolen_percent"] <= MAX_STOLEN_PERCENT:
            bad |= out["cpu_percent"] > args.max_cpu
        else:
            print("the CPU figure is not judged: every try lost more than %d %% of a core to the hypervisor"
                  % MAX_STOLEN_PERCENT, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
