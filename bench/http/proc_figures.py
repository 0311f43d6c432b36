"""What the HTTP benchmarks share: a free port on loopback and a process's figures from /proc."""
import os
import socket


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
