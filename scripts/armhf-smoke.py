#!/usr/bin/env python3
"""End-to-end smoke of the static ARM executable under qemu-arm-static, in a copy of examples/.

Checks the start-up lines, the control service's routes, the relay from a caster stand-in (reached
by a name from the guest's hosts file) to two receivers, their uplink and the GGA sentence back
to the caster, and the exit on SIGTERM. Also: a command fetcher over https reaches a server whose
authority the guest trusts only through /etc/ssl/certs (the guest's OpenSSL paths are empty),
and, with the test services (PLGHOST_TEST_SERVICES), a MariaDB account that logs in with ed25519
is refused with the client's clear error while the host goes on relaying.
Usage: armhf-smoke.py <plghost executable>.
"""
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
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


class TlsCommandServer:
    """An https server on 127.0.0.1 whose certificate a fresh authority issued; records the
    request line of every verified request and answers with an empty command list."""

    def __init__(self, work):
        self.dir = Path(work) / "pki"
        self.dir.mkdir()
        self.ca = self.dir / "ca.pem"
        key, cert = self.dir / "server.key", self.dir / "server.pem"
        openssl = ["openssl"]
        subprocess.run(openssl + ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                  "-keyout", str(self.dir / "ca.key"), "-out", str(self.ca), "-days", "2",
                                  "-subj", "/CN=plghost smoke CA"], check=True, capture_output=True)
        subprocess.run(openssl + ["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                  "-keyout", str(key), "-out", str(self.dir / "server.csr"),
                                  "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        (self.dir / "ext.cnf").write_text("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        subprocess.run(openssl + ["x509", "-req", "-in", str(self.dir / "server.csr"), "-CA", str(self.ca),
                                  "-CAkey", str(self.dir / "ca.key"), "-CAcreateserial", "-days", "2",
                                  "-extfile", str(self.dir / "ext.cnf"), "-out", str(cert)],
                       check=True, capture_output=True)
        self.hash = subprocess.run(openssl + ["x509", "-hash", "-noout", "-in", str(self.ca)], check=True,
                                   capture_output=True, text=True).stdout.strip()
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(str(cert), str(key))
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.5)
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                continue
            try:
                conn.settimeout(30)
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    data = b""
                    while b"\r\n\r\n" not in data:
                        piece = tls.recv(4096)
                        if not piece:
                            break
                        data += piece
                    if data:
                        self.requests.append(data.split(b"\r\n", 1)[0].decode("ascii", "replace"))
                        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                    b"Connection: close\r\n\r\n{}")
            except (OSError, ssl.SSLError):
                pass  # a client that refused our certificate

    def stop(self):
        self.stopping = True
        self.thread.join()
        self.listener.close()


def trust_only_etc_ssl_certs(guest, tls):
    """The guest's trust store: the authority in /etc/ssl/certs, as the bundle a Debian-like
    device keeps there and under its hash; OpenSSL's own paths and the other distributions'
    bundle are empty (qemu reads a guest path from the host only when the guest root lacks it).
    The hashed folder alone is not tried here: qemu-user does not look up the paths of statx,
    with which OpenSSL probes a folder, below the guest root (the unit tests cover folders)."""
    root = guest.work / "root"
    certs = root / "etc" / "ssl" / "certs"
    certs.mkdir(parents=True)
    (certs / f"{tls.hash}.0").write_bytes(tls.ca.read_bytes())
    (certs / "ca-certificates.crt").write_bytes(tls.ca.read_bytes())
    (root / "usr" / "lib" / "ssl" / "certs").mkdir(parents=True)
    (root / "usr" / "lib" / "ssl" / "cert.pem").write_text("")
    (root / "etc" / "pki" / "tls" / "certs").mkdir(parents=True)
    (root / "etc" / "pki" / "tls" / "certs" / "ca-bundle.crt").write_text("")
    plug = [{"id": "tls-fetch", "type": "net.http.cmd.clt", "conf": {"url": f"https://127.0.0.1:{tls.port}/cmd"}}]
    (guest.examples / "plugs" / "tls-fetch.json").write_text(json.dumps(plug))


def mariadb_ed25519_account():
    """(host, port, user, password) of the test services' ed25519 account, or None."""
    env_file = Path(os.environ.get("PLGHOST_TEST_SERVICES", "/nonexistent")) / "mariadb.env"
    if not env_file.is_file():
        return None
    env = dict(line.split("=", 1) for line in env_file.read_text().splitlines() if "=" in line)
    if "MARIADB_ED25519_USER" not in env:
        return None
    return env["MARIADB_HOST"], env["MARIADB_PORT"], env["MARIADB_ED25519_USER"], env["MARIADB_PASSWORD"]


def add_ed25519_database(guest, account):
    host, port, user, password = account
    plug = [{"id": "db-ed25519", "type": "db.base", "conf": {
        "api-prefix": "/db/", "default-datasourceid": "d",
        "datasource": [{"id": "d", "drivername": "mysql",
                        "connstring": f"{user}:{password}@tcp({host}:{port})/plgtest?timeout=20s"}],
        "dbres": {"one": {"$sel": {"type": 1, "sql": "select 1 as x"}}}}}]
    (guest.examples / "plugs" / "db-ed25519.json").write_text(json.dumps(plug))


def post(port, path, body):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body.encode(),
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=60) as reply:
            return reply.status, reply.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", "replace")
    except OSError as error:
        return None, str(error)


def run(executable, work):
    caster = socket.create_server(("127.0.0.1", 0))
    caster.settimeout(60)
    guest = Guest(executable, work, caster.getsockname()[1])
    tls = TlsCommandServer(work)
    trust_only_etc_ssl_certs(guest, tls)
    account = mariadb_ed25519_account()
    if account:
        add_ed25519_database(guest, account)
    else:
        print("armhf-smoke: no test services with an ed25519 account (PLGHOST_TEST_SERVICES): that case is skipped")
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

        if account:
            # The server asks for client_ed25519, which a static executable does not load.
            status, body = post(guest.cmd_port, "/db/one/list", "{}")
            check("client_ed25519 could not be loaded" in body + guest.output() and "/dev/null" in body + guest.output(),
                  f"an ed25519 account gets the clear plug-in error: {status} {body[:200]!r}")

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

        end = time.monotonic() + 60
        while not tls.requests and time.monotonic() < end and guest.process.poll() is None:
            time.sleep(0.2)
        check(bool(tls.requests), f"the https fetcher trusts the authority in /etc/ssl/certs: {tls.requests[:1]}")
        check("no trusted certificate authorities" not in guest.output(), "no missing-trust-store notice")
    finally:
        tls.stop()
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
