#!/usr/bin/env python3
"""Size and idle memory of the static ARM executable, against the device's budget.

Size: the stripped executable's bytes split by the library they come from. The GNU ld link map
written beside the executable (plghost.map) gives the input sections that land in the file (code,
read-only data, data, unwind tables; not .bss, not debug sections); archives are told apart by file
name. Code optimised at link time (our own code with the header-only Boost and the C++ templates it
instantiates) is split by the namespace of each function's section name (-ffunction-sections).

Memory: the stripped executable under qemu-arm-static in a copy of examples/, idle after start-up,
started cold (its pages written back and out of the page cache); the resident KiB of the guest's
own mappings (qemu's translator and heap left out).

Usage: armhf_footprint.py [build dir, default build/armhf-static]
"""
import re
import subprocess
import sys
import tempfile
import time
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))
from qemu_guest import Guest  # noqa: E402
from footprint_bench import start_cold  # noqa: E402

SIZE_BUDGET = 5_000_000  # bytes, stripped, everything in it
RSS_BUDGET_KIB = 4 * 1024  # resident when idle with examples/
IDLE_SECONDS = 5

# Output sections whose bytes are not in the file or not in the stripped file.
NOT_IN_FILE = re.compile(r"^\.(bss|tbss|comment|ARM\.attributes|debug|stab|gnu\.warning|note\.gnu\.build-id$)")
INPUT = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")

ARCHIVES = [
    ("OpenSSL", ("libssl.a", "libcrypto.a")),
    ("MariaDB Connector/C", ("libmariadb.a", "libmariadbclient.a")),
    ("zlib", ("libz.a",)),
    ("SQLite", ("libsqlite3.a",)),
    ("pugixml", ("libpugixml.a",)),
    ("libstdc++", ("libstdc++.a", "libsupc++.a")),
    ("glibc and libgcc", ("libc.a", "libm.a", "libpthread.a", "libdl.a", "libresolv.a", "librt.a",
                          "libgcc.a", "libgcc_eh.a", "libatomic.a", "libbacktrace.a", "crt")),
]


def library_of_file(path):
    name = path.rsplit("/", 1)[-1]
    for library, stems in ARCHIVES:
        if any(name.startswith(stem) for stem in stems):
            return library
    return None


def library_of_symbol(demangled):
    """Our code unless the section's function belongs to Boost or to the standard library."""
    text = demangled
    # Skip a leading return type or qualifiers of templates: the first name decides.
    for prefix in ("non-virtual thunk to ", "virtual thunk to ", "vtable for ", "typeinfo for ",
                   "typeinfo name for ", "guard variable for ", "construction vtable for "):
        if text.startswith(prefix):
            text = text[len(prefix):]
    if text.startswith("boost::"):
        return "Boost (Beast, Asio)"
    if text.startswith(("std::", "__gnu_cxx::", "__cxxabiv1::")):
        return "libstdc++"
    return "our code"


def parse(map_path):
    lines = open(map_path, encoding="utf-8", errors="replace").read().split("\n")
    start = lines.index("Linker script and memory map")
    sizes = defaultdict(int)
    mangled = []  # (section name, size) of link-time optimised code, named after it
    output = None
    pending = None  # an input section whose name stood alone on the line before
    for line in lines[start + 1:]:
        if line and not line.startswith(" "):
            output = line.split()[0]
            pending = None
            continue
        if output is None or NOT_IN_FILE.match(output):
            continue
        if re.match(r"^ \S+$", line):
            pending = line.strip()
            continue
        m = INPUT.match(line)
        if not m:
            pending = None
            continue
        section = m.group(1) or pending
        pending = None
        size = int(m.group(3), 16)
        if not size or section is None or section.startswith("*"):
            continue
        path = m.group(4).strip()
        library = library_of_file(path.split("(")[0])
        if library:
            sizes[library] += size
        else:
            mangled.append((section, size))
    return sizes, mangled


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True)
    return out.stdout.split("\n")


def report_size(map_path, stripped):
    sizes, mangled = parse(map_path)
    symbols = [re.sub(r"^\.(ARM\.exidx\.|ARM\.extab\.)?(text|rodata|data\.rel\.ro|data|init_array)\.", "", s)
               for s, _ in mangled]
    for (section, size), name in zip(mangled, demangle(symbols)):
        sizes[library_of_symbol(name)] += size
    file_size = stripped.stat().st_size
    sizes["ELF headers and alignment"] = max(0, file_size - sum(sizes.values()))
    print(f"stripped executable: {file_size} bytes ({file_size / 1e6:.2f} MB), "
          f"{file_size / SIZE_BUDGET:.2f} x the {SIZE_BUDGET / 1e6:.1f} MB budget")
    for library, size in sorted(sizes.items(), key=lambda kv: -kv[1]):
        print(f"  {library:28} {size:9} bytes  {size / 1e6:5.2f} MB  {100 * size / file_size:4.1f} %")


def report_memory(stripped):
    with tempfile.TemporaryDirectory(prefix="armhf-footprint-") as work:
        guest = Guest(stripped, work, caster_port=9)  # the caster stays unreachable: idle relay
        start_cold(stripped)
        guest.start()
        try:
            if not guest.wait_for_output("workdir:"):
                sys.exit("armhf_footprint: the executable did not start:\n" + guest.output())
            time.sleep(IDLE_SECONDS)
            rss = guest.guest_rss_kib()
            threads = len(list(Path(f"/proc/{guest.process.pid}/task").iterdir()))
        finally:
            guest.stop()
    print(f"idle resident memory with examples/ after {IDLE_SECONDS} s: {rss} KiB ({rss / 1024:.2f} MiB), "
          f"{rss / RSS_BUDGET_KIB:.2f} x the {RSS_BUDGET_KIB // 1024} MiB budget; {threads} threads "
          "(qemu's own included)")


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build/armhf-static")
    stripped = build / "stripped" / "plghost"
    report_size(build / "plghost.map", stripped)
    report_memory(stripped)


if __name__ == "__main__":
    main()
