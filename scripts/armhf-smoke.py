#!/usr/bin/env python3
"""End-to-end smoke of the static ARM executable under qemu-arm-static, in a copy of examples/.

Checks the start-up lines, the control service's routes, the relay from a caster stand-in (reached
by a name from the guest's hosts file) to two receivers, their uplink and the GGA sentence back
to the caster, and the exit on SIGTERM. Usage: armhf-smoke.py <plghost executable>.
"""
import select
import socket
import sys
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qemu_guest import Guest  # noqa: E402

GGA = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"
failures = []


def check(ok, what):
    print(f"armhf-smoke: {'ok  ' if ok else 'FAIL'} {what}", flush=True)
    if not ok:
        failures.append(what)
    return ok


def get(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=15) as reply:
            return reply.status, reply.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", "replace")
    except OSError as error:
        return None, str(error)


def dial_when_listening(port, limit=30):
    end = time.monotonic() + limit
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=15)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.1)


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        if not piece:
            break
        data += piece
    return data


def read_until(sock, data, needle, limit):
    end = time.monotonic() + limit
    while needle not in data:
        left = end - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            return data, False
        piece = sock.recv(65536)
        if not piece:
            return data, False
        data += piece
    return data, True


def gga_is_valid(line):
    """Checksum right, the configured fields kept, the time within 5 s of UTC now."""
    star = line.find("*")
    if not line.startswith("$GPGGA,") or star < 0:
        return False
    total = 0
    for c in line[1:star]:
        total ^= ord(c)
    hhmmss = line[7:13]
    if not hhmmss.isdigit() or line[star + 1:star + 3] != f"{total:02X}":
        return False
    sent = int(hhmmss[:2]) * 3600 + int(hhmmss[2:4]) * 60 + int(hhmmss[4:6])
    diff = (int(time.time()) % 86400 - sent) % 86400
    return (diff <= 5 or diff >= 86400 - 5) and line[13:star] == GGA[13:GGA.index("*")]


def run(executable, work):
    caster = socket.create_server(("127.0.0.1", 0))
    caster.settimeout(60)
    guest = Guest(executable, work, caster.getsockname()[1])
    guest.start()
    try:
        for line in ("appname:plghost", "debug-mod:0", "加载插件:1, 文件:plugs/config-file.json",
                     "加载插件:3, 文件:plugs/gnss-relay.json", "workdir:"):
            check(guest.wait_for_output(line), f"start-up line {line!r}")
        check("异常" not in guest.output(), "no failure in the start-up output")

        try:
            upstream, _ = caster.accept()
        except OSError:
            check(False, "the caster client connects to caster.plghost.test from the hosts file")
            return
        check(True, "the caster client connects to caster.plghost.test from the hosts file")
        upstream.settimeout(30)

        status, body = get(guest.cmd_port, "/plug/status")
        check(status == 200 and '"runsecs":' in body, f"GET /plug/status: {status} {body[:80]!r}")
        for path in ("/plug/status/workers", "/plug/status/cron", "/plug/gnss-caster/status",
                     "/plug/gnss-receivers/status", "/plug/gnss-hub/status"):
            status, body = get(guest.cmd_port, path)
            check(status == 200, f"GET {path}: {status}")
        for path, want in (("/plug/nosuch", (404, "plug:nosuch not found!\n")),
                           ("/nothing/here", (404, "404 page not found\n")),
                           ("/plug/", (503, "invalid url()!\n"))):
            got = get(guest.cmd_port, path)
            check(got == want, f"GET {path}: {got}")

        receivers = [dial_when_listening(guest.local_port), dial_when_listening(guest.local_port)]
        for r in receivers:
            r.settimeout(30)
        time.sleep(0.3)  # both taken in by the server before the caster speaks
        stream = b"".join(b"RTCM3-frame-%d;" % i for i in range(8000))
        for at in range(0, len(stream), 3000):
            upstream.sendall(stream[at:at + 3000])
        for i, r in enumerate(receivers):
            check(read_exactly(r, len(stream)) == stream, f"receiver {i + 1} gets the caster's {len(stream)} bytes")

        for i, r in enumerate(receivers):
            r.sendall(b"uplink-from-r%d|" % (i + 1))
        data = b""
        for i in range(len(receivers)):
            data, ok = read_until(upstream, data, b"uplink-from-r%d|" % (i + 1), 20)
            check(ok, f"the caster gets receiver {i + 1}'s uplink")
        data, ok = read_until(upstream, data, b"\r\n", 30)
        at = data.find(b"$GPGGA")
        line = data[at:data.find(b"\r\n", at)].decode("ascii", "replace") if at >= 0 else ""
        check(ok and gga_is_valid(line), f"the caster gets a valid GGA sentence: {line!r}")
    finally:
        code = guest.stop()
        # The host writes its last lines, then lets the signal end it as it would have.
        check(code == -15, f"ended by SIGTERM (exit status {code})")
        check("signal 15, exiting" in guest.output(), "the SIGTERM line")
        if failures:
            print(guest.output(), file=sys.stderr)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: armhf-smoke.py <plghost executable>")
    with tempfile.TemporaryDirectory(prefix="armhf-smoke-") as work:
        run(sys.argv[1], work)
    if failures:
        sys.exit(f"armhf-smoke: {len(failures)} check(s) failed")
    print("armhf-smoke: all checks passed")


if __name__ == "__main__":
    main()
