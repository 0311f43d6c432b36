#!/usr/bin/env python3
"""Idle memory and CPU of the release plghost, against the device budget.

A benchmark, not a test: it runs only when called.

    bench/footprint_bench.py [receivers, default 100]

plghost (build/release/plghost, or the one $PLGHOST names) starts in a copy of examples/ with the
relay's ports moved to free ones; the script itself plays the caster (it accepts the relay's
connection and sends nothing). After start-up the host idles; the script reads its resident memory
(VmRSS), the share of it each kind of mapping holds (smaps) and the CPU it used over a window. Then
it connects the given number of receivers to the relay's server, leaves them idle and reads the same
again; last, the caster sends a burst (8 MiB) that every receiver reads in full, and once the relay
is quiet again the same is read a third time: what a burst leaves behind. Ratios are the budget
over ours: 1.0 or more meets the budget.
"""
import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
IDLE_BUDGET_KIB = 6 * 1024       # idle host with examples/
RECEIVERS_BUDGET_KIB = 8 * 1024  # the same with 100 idle receivers
SETTLE_SECONDS = 5
CPU_WINDOW_SECONDS = 10
BURST_BYTES = 8 << 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_cold(executable):
    """Writes the executable's pages back to disk and drops them from the page cache, so that it
    starts as after a boot. The pages of a freshly built file that still wait for write-back stay
    resident in far larger runs than clean pages: the same ARM executable under qemu holds 4.5 MiB
    right after its build and 3.0 MiB once written back."""
    fd = os.open(executable, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def status_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().split("\n"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise RuntimeError(f"{field} missing from /proc/{pid}/status")


def threads(pid):
    return len(list(Path(f"/proc/{pid}/task").iterdir()))


def cpu_ticks(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def wakeups_by_thread_name(pid):
    """Context switches so far of each live thread, summed by thread name."""
    counts = defaultdict(int)
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            for line in (task / "status").read_text().split("\n"):
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    counts[name] += int(line.split()[1])
        except FileNotFoundError:
            pass  # the thread ended meanwhile
    return counts


def cpu_use(pid, seconds):
    """Percent of a core over the window, and wake-ups per second by thread name."""
    hz = os.sysconf("SC_CLK_TCK")
    before, woken, start = cpu_ticks(pid), wakeups_by_thread_name(pid), time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    rates = {name: (n - woken.get(name, 0)) / elapsed for name, n in wakeups_by_thread_name(pid).items()}
    return 100.0 * (cpu_ticks(pid) - before) / hz / elapsed, rates


def thread_stack_pointers(pid):
    """The stack pointer of each thread waiting in a system call (the last but one field of
    /proc/<pid>/task/<tid>/syscall); running threads are left out."""
    pointers = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            fields = (task / "syscall").read_text().split()
        except (FileNotFoundError, PermissionError):
            continue
        if len(fields) >= 3:
            pointers.append(int(fields[-2], 16))
    return pointers


def rss_by_mapping(pid, executable):
    """Resident KiB by kind of mapping: the executable's pages, other files, the brk heap, thread
    stacks (anonymous mappings that hold a thread's stack pointer), other anonymous memory
    (malloc's thread arenas and large blocks), the main stack."""
    pointers = thread_stack_pointers(pid)
    kinds = defaultdict(int)
    kind = None
    for line in Path(f"/proc/{pid}/smaps").read_text().split("\n"):
        fields = line.split()
        if fields and "-" in fields[0] and not fields[0].endswith(":"):
            start, end = (int(x, 16) for x in fields[0].split("-"))
            path = fields[5] if len(fields) >= 6 else ""
            if path == str(executable):
                kind = "executable"
            elif path == "[heap]":
                kind = "heap (brk)"
            elif path == "[stack]":
                kind = "main stack"
            elif path.startswith("["):
                kind = "kernel ([vdso], [vvar])"
            elif path:
                kind = "other files"
            elif any(start <= sp < end for sp in pointers):
                kind = "thread stacks"
            else:
                kind = "anonymous (arenas, large blocks)"
        elif fields[:1] == ["Rss:"] and kind:
            kinds[kind] += int(fields[1])
    return kinds


def report(label, pid, executable, budget_kib):
    rss = status_kib(pid, "VmRSS")
    cpu, wakeups = cpu_use(pid, CPU_WINDOW_SECONDS)
    print(f"{label}: VmRSS {rss} KiB ({rss / 1024:.1f} MiB), {threads(pid)} threads, "
          f"{cpu:.2f} % of a core over {CPU_WINDOW_SECONDS} s; ratio {budget_kib / rss:.2f} "
          f"(budget {budget_kib // 1024} MiB / ours)")
    for kind, kib in sorted(rss_by_mapping(pid, executable).items(), key=lambda kv: -kv[1]):
        print(f"  {kind:34} {kib:7} KiB")
    busiest = sorted(wakeups.items(), key=lambda kv: -kv[1])[:6]
    print("  wake-ups per second: " + ", ".join(f"{name} {rate:.0f}" for name, rate in busiest))
    return rss


class Caster:
    """Accepts the relay's connections and keeps them open without sending."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.peers = []

    def poll(self):
        try:
            self.peers.append(self.listener.accept()[0])
        except OSError:
            pass

    def close(self):
        for s in self.peers + [self.listener]:
            s.close()


def burst(caster, receivers):
    """Sends BURST_BYTES from the caster and returns once every receiver has read all of it."""
    chunk = bytes(16 << 10)
    selector = selectors.DefaultSelector()
    pending = {}
    for r in receivers:
        r.setblocking(False)
        selector.register(r, selectors.EVENT_READ)
        pending[r] = BURST_BYTES
    out = caster.peers[0]
    out.setblocking(False)
    selector.register(out, selectors.EVENT_WRITE)
    to_send = BURST_BYTES
    end = time.monotonic() + 120
    while pending and time.monotonic() < end:
        for key, _ in selector.select(timeout=1):
            if key.fileobj is out:
                try:
                    to_send -= out.send(chunk[:min(len(chunk), to_send)])
                except BlockingIOError:
                    continue
                if to_send == 0:
                    selector.unregister(out)
                continue
            data = key.fileobj.recv(1 << 16)
            pending[key.fileobj] -= len(data)
            if not data or pending[key.fileobj] <= 0:
                selector.unregister(key.fileobj)
                del pending[key.fileobj]
    for r in receivers:
        r.setblocking(True)
    out.setblocking(True)
    if pending:
        sys.exit(f"footprint_bench: {len(pending)} receivers did not get the whole burst")


def main():
    receivers = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    executable = Path(os.environ.get("PLGHOST", ROOT / "build" / "release" / "plghost")).resolve()
    if not executable.exists():
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "plghost"], cwd=ROOT, check=True)
    caster = Caster()
    relay_port = free_port()
    with tempfile.TemporaryDirectory(prefix="footprint-bench-") as work:
        examples = Path(work) / "examples"
        shutil.copytree(ROOT / "examples", examples)
        relay = examples / "plugs" / "gnss-relay.json"
        text = relay.read_text(encoding="utf-8")
        text = text.replace("127.0.0.1:2101", f"127.0.0.1:{caster.port}")
        text = text.replace("127.0.0.1:9901", f"127.0.0.1:{relay_port}")
        relay.write_text(text, encoding="utf-8")
        out_path = Path(work) / "plghost.out"
        start_cold(executable)
        with open(out_path, "wb") as out:
            host = subprocess.Popen([str(executable), f"-cmd-addr=127.0.0.1:{free_port()}",
                                     "-config-file=app.config.json"],
                                    cwd=examples, stdout=out, stderr=subprocess.STDOUT)
        clients = []
        try:
            end = time.monotonic() + 30
            while b"workdir:" not in out_path.read_bytes():
                if host.poll() is not None or time.monotonic() > end:
                    sys.exit("footprint_bench: plghost did not start:\n" + out_path.read_text(errors="replace"))
                time.sleep(0.1)
            end = time.monotonic() + SETTLE_SECONDS
            while time.monotonic() < end:
                caster.poll()
            print(f"{executable} in a copy of examples/ (caster connected: {bool(caster.peers)})")
            report("idle host", host.pid, executable, IDLE_BUDGET_KIB)
            idle = status_kib(host.pid, "VmRSS")
            for _ in range(receivers):
                clients.append(socket.create_connection(("127.0.0.1", relay_port)))
            time.sleep(SETTLE_SECONDS)
            rss = report(f"{receivers} idle receivers", host.pid, executable, RECEIVERS_BUDGET_KIB)
            print(f"  per receiver: {(rss - idle) / receivers:.1f} KiB")
            if caster.peers and clients:
                burst(caster, clients)
                time.sleep(SETTLE_SECONDS)
                report(f"{receivers} idle receivers after a burst of {BURST_BYTES >> 20} MiB", host.pid,
                       executable, RECEIVERS_BUDGET_KIB)
        finally:
            for c in clients:
                c.close()
            host.send_signal(signal.SIGTERM)
            try:
                host.wait(20)
            except subprocess.TimeoutExpired:
                host.kill()
                host.wait()
            caster.close()


if __name__ == "__main__":
    main()
