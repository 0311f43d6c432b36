"""What the benchmarks share: a free port on loopback, a process's figures from /proc, a plghost
started in a temporary directory, and the relay of examples/plugs/gnss-relay.json set up against a
caster that the benchmark plays."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

RELAY_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "plugs",
                            "gnss-relay.json")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def status_figures(pid, keys=("VmRSS", "VmHWM", "Threads")):
    """The given lines of /proc/<pid>/status as numbers (KiB for sizes); {} once the process is gone."""
    out = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key = line.split(":")[0]
                if key in keys:
                    out[key] = int(line.split()[1])
    except FileNotFoundError:
        return {}
    return out


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Host:
    """A plghost in a temporary directory with the given files (name relative to it: text), its
    output discarded; wrap (e.g. strace and its options) goes before the executable."""

    def __init__(self, plghost, files, args=(), wrap=()):
        self.dir = tempfile.mkdtemp(prefix="plghost-bench-")
        os.makedirs(os.path.join(self.dir, "plugs"))
        for name, text in files.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        self.proc = subprocess.Popen(list(wrap) + [plghost] + list(args), cwd=self.dir,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.wrapped = bool(wrap)

    def host_pid(self):
        """The plghost's pid (the wrapper's child when wrapped)."""
        if self.wrapped:
            for _ in range(200):
                kids = open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)).read().split()
                if kids:
                    return int(kids[0])
                time.sleep(0.05)
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.wrapped and self.alive():
            # A tracer that is terminated lets its tracee run on: the host is stopped first.
            try:
                os.kill(self.host_pid(), signal.SIGTERM)
            except (OSError, ValueError):
                pass
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def caster_listener():
    """A listening socket on loopback for the relay's caster client to dial."""
    caster = socket.socket()
    caster.bind(("127.0.0.1", 0))
    caster.listen(4)
    caster.settimeout(30)
    return caster


def relay_files(caster, receivers_port):
    """The relay's plug-in file, its caster client dialling caster and its receivers' port moved."""
    with open(RELAY_CONFIG) as f:
        conf = f.read().replace("127.0.0.1:2101", "127.0.0.1:%d" % caster.getsockname()[1])
    return {"plugs/relay.json": conf.replace("127.0.0.1:9901", "127.0.0.1:%d" % receivers_port)}
