#!/usr/bin/python3
"""Plug-in churn: loads and releases the same six plug-ins through "/sys/cmd", round after
round, and reads what the host keeps in /proc.

Each round loads a shared hub (core.subscriber), a TCP server (net.tcpsvr) with one receiver, a
TCP client (comm.tcpclt) of a caster that this script plays, a WebSocket bridge (net.wsclt.ex)
to a topic server of this script, a notifier on the bridge (core.notify) and an HTTP notifier
(net.http.clt.notify) of an endpoint of this script, the same ids every round. A round waits
for what proves each plug-in works: the caster's bytes reach the receiver through the client and
the server, the receiver's uplink reaches the caster through the hub, and the bridge opens its
connection. The notifiers announce on their own clocks (the HTTP notifier at the next ten-second
mark), so a round does not wait for them; the endpoint counts the GETs that came. A round then
releases all six (type "NONE") and waits until every connection they held is closed.

After a warm-up, the host's VmRSS, VmHWM, threads, descriptors and the groups of its default
worker pool (its status page "/plug/status/workers") are read once its threads and descriptors
have held still for longer than the worker pool's linger (the counts the host keeps), and after
every set of rounds once the three counts are back at the warm-up's (or after half a minute).
The last line printed is one JSON object with the figures. With --check the exit code says
whether the host still ran, with no more threads, descriptors and pool groups than after the
warm-up, after every set and VmRSS grew less than --max-growth-mib in every set and less than
--max-step-mib in every set after the first, where given (0), or not (1).

    bench/churn/churn.py --plghost build/release/plghost --rounds 2000 --sets 3
"""
import argparse
import asyncio
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

HANG_GUARD = 30.0  # seconds any one wait of a round may take before the run fails
# A worker pool's thread above its minimum, and its watcher, leave within this many seconds of
# their last work: the pool's need window of 5 s (a worker stays while the pool needed it at
# once in the last 5 s; the watcher lingers as long) and a housekeeping pass of 1 s, with room
# for a loaded sanitizer build.
POOL_LINGER = 8.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pool_groups(status_url):
    """The groups of the host's default worker pool, from its status page ("组数量:N")."""
    with urllib.request.urlopen(status_url, timeout=HANG_GUARD) as r:
        page = r.read().decode()
    for line in page.splitlines():
        if line.startswith("组数量:"):
            return int(line.split(":", 1)[1])
    raise RuntimeError("no group count on %s" % status_url)


def proc_figures(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0])  # KiB
    figures["threads"] = len(os.listdir("/proc/%d/task" % pid))
    figures["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    return figures


class Peers:
    """The caster, the topic server and the HTTP endpoint the plug-ins talk to, and the
    receiver of the TCP server: each keeps what the current round saw."""

    def __init__(self):
        self.caster = None  # (reader, writer) of the client's connection
        self.caster_open = asyncio.Event()
        self.caster_closed = asyncio.Event()
        self.caster_got = b""
        self.ws_open = asyncio.Event()
        self.ws_closed = asyncio.Event()
        self.asked = 0  # GETs of the HTTP notifier, all rounds

    def new_round(self):
        self.caster = None
        self.caster_got = b""
        for e in (self.caster_open, self.caster_closed, self.ws_open, self.ws_closed):
            e.clear()

    async def on_caster(self, reader, writer):
        self.caster = (reader, writer)
        self.caster_open.set()
        try:
            while chunk := await reader.read(4096):
                self.caster_got += chunk
        except ConnectionError:
            pass
        writer.close()
        self.caster_closed.set()

    async def on_ws(self, ws, _path):
        self.ws_open.set()
        try:
            async for _ in ws:
                pass
        except websockets.ConnectionClosed:
            pass
        self.ws_closed.set()

    async def on_http(self, reader, writer):
        try:
            await reader.readuntil(b"\r\n\r\n")
            body = b'{"code":0}'
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n%s" % (len(body), body))
            await writer.drain()
            self.asked += 1
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        writer.close()


def items(svr_port, caster_port, ws_port, http_port):
    return [
        {"id": "churn-hub", "type": "core.subscriber"},
        {"id": "churn-svr", "type": "net.tcpsvr",
         "conf": {"addr": "127.0.0.1:%d" % svr_port, "output": {"id": "churn-hub", "topic": "churn/uplink"}}},
        {"id": "churn-clt", "type": "comm.tcpclt",
         "conf": {"remoteaddr": "127.0.0.1:%d" % caster_port, "output": "churn-svr",
                  "input": {"id": "churn-hub", "topic": "churn/uplink"}}},
        {"id": "churn-ws", "type": "net.wsclt.ex", "conf": {"url": "ws://127.0.0.1:%d/ws" % ws_port}},
        {"id": "churn-notify", "type": "core.notify",
         "conf": {"input": "churn-ws", "topic": "churn/hello", "reply": "churn/hello/$appuuid$"}},
        {"id": "churn-hnotify", "type": "net.http.clt.notify",
         "conf": {"url": "http://127.0.0.1:%d/hello?id=$appuuid$" % http_port}},
    ]


def post_cmd(cmd_url, batch):
    req = urllib.request.Request(cmd_url, data=json.dumps(batch).encode(),
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=HANG_GUARD) as r:
        reply = json.loads(r.read())
    if reply.get("code") != 0:
        raise RuntimeError("/sys/cmd answered %s" % reply)


async def waited(what, awaitable):
    try:
        return await asyncio.wait_for(awaitable, HANG_GUARD)
    except asyncio.TimeoutError:
        raise RuntimeError("no %s within %.0f s" % (what, HANG_GUARD)) from None


async def dial(port):
    """The receiver: connects once the TCP server listens."""
    while True:
        try:
            return await asyncio.open_connection("127.0.0.1", port)
        except ConnectionRefusedError:
            await asyncio.sleep(0.005)


async def until_read(reader, mark, resend):
    """Reads until mark has come, calling resend every 20 ms meanwhile (a write that went out
    before its path was joined up is lost, as on a real relay)."""
    got = b""
    while mark not in got:
        resend()
        try:
            chunk = await asyncio.wait_for(reader.read(4096), 0.02)
        except asyncio.TimeoutError:
            continue
        if not chunk:
            raise RuntimeError("connection closed before %r came" % mark)
        got += chunk


async def until_caster_read(peers, mark, resend):
    while mark not in peers.caster_got:
        resend()
        await asyncio.sleep(0.02)


async def one_round(n, peers, cmd_url, load, release, svr_port):
    peers.new_round()
    await asyncio.to_thread(post_cmd, cmd_url, load)
    receiver_r, receiver_w = await waited("listening TCP server", dial(svr_port))
    await waited("caster connection", peers.caster_open.wait())
    _, caster_w = peers.caster
    down = b"RTCM-%d\n" % n
    await waited("relayed bytes", until_read(receiver_r, down, lambda: caster_w.write(down)))
    up = b"GGA-%d\n" % n
    await waited("uplink", until_caster_read(peers, up, lambda: receiver_w.write(up)))
    await waited("bridge connection", peers.ws_open.wait())
    await asyncio.to_thread(post_cmd, cmd_url, release)
    await waited("receiver's end", receiver_r.read())  # the server closes it; b"" at the end
    receiver_w.close()
    await waited("caster connection's end", peers.caster_closed.wait())
    await waited("bridge's end", peers.ws_closed.wait())


async def settled(pid, status_url, base=None):
    """With base: the figures once threads, descriptors and the pool's groups are back at its
    counts (or after 30 s, for the caller to find them above). Without: the figures once the counts have not changed for
    POOL_LINGER, so that threads still lingering after the last round are not taken for ones the
    host keeps (or after a minute)."""
    now = time.monotonic()
    end = now + (30 if base else 60)
    last, changed = None, now
    while True:
        f = proc_figures(pid)
        f["groups"] = await asyncio.to_thread(pool_groups, status_url)
        now = time.monotonic()
        counts = (f["threads"], f["fds"])
        if counts != last:
            last, changed = counts, now
        if base and all(f[k] <= base[k] for k in ("threads", "fds", "groups")):
            return f
        if not base and now - changed > POOL_LINGER:
            return f
        if now > end:
            return f
        await asyncio.sleep(0.05)


async def churn(args, pid, cmd_url, status_url, svr_port):
    peers = Peers()
    caster = await asyncio.start_server(peers.on_caster, "127.0.0.1", 0)
    endpoint = await asyncio.start_server(peers.on_http, "127.0.0.1", 0)
    async with websockets.serve(peers.on_ws, "127.0.0.1", 0) as topics:
        load = items(svr_port, caster.sockets[0].getsockname()[1], topics.sockets[0].getsockname()[1],
                     endpoint.sockets[0].getsockname()[1])
        release = [{"id": i["id"], "type": "NONE"} for i in reversed(load)]
        n = 0
        start = proc_figures(pid)
        for _ in range(args.warmup):
            await one_round(n, peers, cmd_url, load, release, svr_port)
            n += 1
        base = await settled(pid, status_url)
        sets, began = [], time.monotonic()
        for _ in range(args.sets):
            t0 = time.monotonic()
            for _ in range(args.rounds):
                await one_round(n, peers, cmd_url, load, release, svr_port)
                n += 1
            f = await settled(pid, status_url, base)
            f["secs"] = round(time.monotonic() - t0, 1)
            sets.append(f)
    caster.close()
    endpoint.close()
    return {"start": start, "after_warmup": base, "sets": sets, "rounds": n,
            "secs": round(time.monotonic() - began, 1), "http_notices": peers.asked}


def summary(result, rounds):
    rss = [result["after_warmup"]["VmRSS"]] + [s["VmRSS"] for s in result["sets"]]
    steps = [round((b - a) / 1024, 2) for a, b in zip(rss, rss[1:])]
    result["growth_mib_per_set"] = steps
    result["rounds_per_set"] = rounds
    result["threads"] = [result["after_warmup"]["threads"]] + [s["threads"] for s in result["sets"]]
    result["fds"] = [result["after_warmup"]["fds"]] + [s["fds"] for s in result["sets"]]
    result["groups"] = [result["after_warmup"]["groups"]] + [s["groups"] for s in result["sets"]]
    return result


def failures(result, max_growth, max_step):
    """What broke the bounds of --check, one text each."""
    found = [] if result["host_running"] else ["the host ended"]
    steps = result["growth_mib_per_set"]
    if max_growth is not None and any(g >= max_growth for g in steps):
        found.append("a set grew VmRSS by %s MiB or more" % max_growth)
    if max_step is not None and any(g >= max_step for g in steps[1:]):
        found.append("a set after the first grew VmRSS by %s MiB or more" % max_step)
    # The pool's workers come and go with the load, so a set may end below the warm-up's count;
    # a set that ends above it, after the settling wait, kept what its rounds made.
    for key in ("threads", "fds", "groups"):
        base, after_sets = result[key][0], result[key][1:]
        if any(v > base for v in after_sets):
            found.append("%s grew past the warm-up's count: %s" % (key, result[key]))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--plghost", required=True, help="the plghost executable to churn")
    ap.add_argument("--rounds", type=int, default=2000, help="rounds per measured set")
    ap.add_argument("--sets", type=int, default=3, help="measured sets")
    ap.add_argument("--warmup", type=int, default=200, help="rounds before the first figure")
    ap.add_argument("--cmd-port", type=int, default=0, help="the control service's port (0: a free one)")
    ap.add_argument("--svr-port", type=int, default=0, help="the TCP server's port (0: a free one)")
    ap.add_argument("--check", action="store_true", help="exit 1 when a bound below, or the counts, did not hold")
    ap.add_argument("--max-growth-mib", type=float, help="with --check: the bound of each set's VmRSS growth")
    ap.add_argument("--max-step-mib", type=float, help="with --check: the bound of each later set's growth")
    args = ap.parse_args()
    cmd_port = args.cmd_port or free_port()
    svr_port = args.svr_port or free_port()
    with tempfile.TemporaryDirectory(prefix="plghost-churn-") as work:
        log = open(os.path.join(work, "host.log"), "wb")
        host = subprocess.Popen([os.path.abspath(args.plghost), "-cmd-addr=127.0.0.1:%d" % cmd_port,
                                 "-app-uuid=CHURN"], cwd=work, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT)
        try:
            end = time.monotonic() + HANG_GUARD
            while True:
                try:
                    socket.create_connection(("127.0.0.1", cmd_port), 1).close()
                    break
                except OSError:
                    if host.poll() is not None or time.monotonic() > end:
                        raise RuntimeError("the host did not listen on %d" % cmd_port)
                    time.sleep(0.02)
            base_url = "http://127.0.0.1:%d" % cmd_port
            result = asyncio.run(churn(args, host.pid, base_url + "/sys/cmd", base_url + "/plug/status/workers", svr_port))
            result["host_running"] = host.poll() is None
        except Exception:
            log.flush()
            with open(os.path.join(work, "host.log"), "rb") as f:
                sys.stderr.write(f.read()[-4000:].decode(errors="replace"))
            raise
        finally:
            if host.poll() is None:
                host.terminate()
                try:
                    host.wait(HANG_GUARD)
                except subprocess.TimeoutExpired:
                    host.kill()
                    host.wait()
            log.close()
    summary(result, args.rounds)
    print(json.dumps(result))
    sys.stdout.flush()
    if args.check:
        broken = failures(result, args.max_growth_mib, args.max_step_mib)
        for text in broken:
            print("churn: " + text, file=sys.stderr)
        sys.exit(1 if broken else 0)


if __name__ == "__main__":
    main()
