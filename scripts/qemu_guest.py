"""The static ARM executable run under qemu-arm-static in a copy of examples/.

Shared by scripts/armhf-smoke.py and bench/armhf_memory.py. The copy's relay plug-ins point at
ports chosen here, its caster at a host name that only the guest's own hosts file knows: qemu looks
up every absolute path first below QEMU_LD_PREFIX, so the guest reads <root>/etc/hosts.
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
CASTER_NAME = "caster.plghost.test"
# The hosts line of a usual Debian device: the static executable serves "files" and "dns" by itself
# and finds no module for the others.
NSSWITCH = "hosts: files mdns4_minimal [NOTFOUND=return] dns myhostname\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Guest:
    """plghost under qemu in dir/examples, guest files in dir/root; stop() ends it with SIGTERM."""

    def __init__(self, executable, work, caster_port):
        self.executable = Path(executable).resolve()
        self.work = Path(work)
        self.examples = self.work / "examples"
        self.cmd_port = free_port()
        self.local_port = free_port()
        shutil.copytree(REPO / "examples", self.examples)
        relay = self.examples / "plugs" / "gnss-relay.json"
        text = relay.read_text(encoding="utf-8")
        text = text.replace("127.0.0.1:2101", f"{CASTER_NAME}:{caster_port}")
        text = text.replace("127.0.0.1:9901", f"127.0.0.1:{self.local_port}")
        relay.write_text(text, encoding="utf-8")
        etc = self.work / "root" / "etc"
        etc.mkdir(parents=True)
        (etc / "hosts").write_text(f"127.0.0.1\tlocalhost\n127.0.0.1\t{CASTER_NAME}\n")
        (etc / "nsswitch.conf").write_text(NSSWITCH)
        self.log_path = self.work / "plghost.out"
        self.process = None

    def start(self):
        env = dict(os.environ, QEMU_LD_PREFIX=str(self.work / "root"))
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            ["qemu-arm-static", str(self.executable), f"-cmd-addr=127.0.0.1:{self.cmd_port}",
             "-config-file=app.config.json"],
            cwd=self.examples, stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def output(self):
        return self.log_path.read_text(encoding="utf-8", errors="replace")

    def wait_for_output(self, text, limit=30):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if text in self.output():
                return True
            if self.process.poll() is not None:
                return text in self.output()
            time.sleep(0.1)
        return False

    def stop(self, limit=20):
        """SIGTERM, then the exit status (None if it did not end within limit seconds)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            self.log.close()

    def guest_rss_kib(self):
        """Resident KiB of the guest's own mappings, qemu's translator and heap left out.

        qemu keeps the 32-bit guest's address space in one 4 GiB window of its own; the window
        starts where the executable's first segment lies, less that segment's guest address.
        """
        first_vaddr = first_load_address(self.executable)
        maps = Path(f"/proc/{self.process.pid}/smaps").read_text().split("\n")
        base = None
        for line in maps:
            fields = line.split()
            if len(fields) >= 6 and fields[5] == str(self.executable) and int(fields[2], 16) == 0:
                base = int(fields[0].split("-")[0], 16) - first_vaddr
                break
        if base is None:
            raise RuntimeError("the executable's mapping is not in qemu's address space")
        total = 0
        inside = False
        for line in maps:
            fields = line.split()
            if fields and "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                start = int(fields[0].split("-")[0], 16)
                inside = base <= start < base + (1 << 32)
            elif inside and fields[:1] == ["Rss:"]:
                total += int(fields[1])
        return total


def first_load_address(executable):
    """Guest address of the first loadable segment of a 32-bit little-endian ELF file."""
    data = Path(executable).read_bytes()
    phoff, = struct.unpack_from("<I", data, 28)
    phentsize, phnum = struct.unpack_from("<HH", data, 42)
    for i in range(phnum):
        p_type, p_offset, p_vaddr = struct.unpack_from("<III", data, phoff + i * phentsize)
        if p_type == 1:  # PT_LOAD
            return (p_vaddr - p_offset) & ~0xFFF
    raise RuntimeError("no loadable segment")
