#!/usr/bin/env python3
"""Checks that every include of src/ runs downward along the link graph the build declares.

The libraries and their links are read from the CMake files themselves (src/**/CMakeLists.txt and
the top-level CMakeLists.txt), so there is no second table to keep up:
  plg_library(<name> <folder>)       owns the files directly in src/<folder>
  plg_library_tree(<name> <folder>)  owns every file below src/<folder>
  add_library(<name> INTERFACE)      owns no file; links its parts
  add_executable(<name> src/...)     owns the sources it names
  target_link_libraries(<name> ...)  one edge per library of ours it names (any keyword)
Both include forms are read: `#include "..."` (from src/, or beside the including file) and
`#include <...>` naming a path of src/ (one whose first folder is a folder of src/; <net/if.h> and
the like are the system's). A file may include a header of its own library or of a library its
library reaches through links.
Anything else (an include upward, or sideways to a library not linked below) is reported with the
file, the line and both libraries; so is a file of src/ that no library owns, an include that names
no file of src/, and a cycle among the links. Exits 1 when anything was reported.

Usage: check_layers.py [source-tree]   (default: the tree this script lies in)
"""
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
COMMAND = re.compile(r"\b(plg_library|plg_library_tree|add_library|add_executable|target_link_libraries)"
                     r"\s*\(([^)]*)\)", re.S)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:"(?P<quoted>[^"]+)"|<(?P<angled>[^>]+)>)', re.M)


def cmake_commands(path):
    """(command, [arguments]) of the commands this checker reads, comments left out."""
    text = "\n".join(line.split("#", 1)[0] for line in path.read_text(encoding="utf-8").splitlines())
    for match in COMMAND.finditer(text):
        yield match[1], match[2].split()


def read_build(root):
    """The libraries: {name: (kind, folder or file list)} and their links {name: set of names}."""
    owners, links = {}, {}
    files = sorted((root / "src").rglob("CMakeLists.txt")) + [root / "CMakeLists.txt"]
    for cmake in files:
        for command, args in cmake_commands(cmake):
            if not args:
                continue
            name = args[0]
            if command in ("plg_library", "plg_library_tree"):
                owners[name] = (command, args[1])
            elif command == "add_library" and "INTERFACE" in args[1:]:
                owners[name] = ("interface", None)
            elif command == "add_executable":
                owners[name] = ("sources", [a for a in args[1:] if a.startswith("src/")])
            elif command == "target_link_libraries":
                links.setdefault(name, set()).update(args[1:])
    for name in owners:
        links[name] = {other for other in links.get(name, ()) if other in owners and other != name}
    return owners, links


def owner_table(root, owners, problems):
    """{path relative to src/: library} for every source file of src/."""
    table = {}
    src = root / "src"
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        rel = path.relative_to(src).as_posix()
        claims = []
        for name, (kind, where) in owners.items():
            if kind == "plg_library" and path.parent == src / where:
                claims.append(name)
            elif kind == "plg_library_tree" and (src / where) in path.parents:
                claims.append(name)
            elif kind == "sources" and f"src/{rel}" in where:
                claims.append(name)
        if len(claims) == 1:
            table[rel] = claims[0]
        elif not claims:
            problems.append(f"src/{rel}: belongs to no library of the build")
        else:
            problems.append(f"src/{rel}: claimed by {', '.join(sorted(claims))}")
    return table


def reach(links):
    """{library: every library it links, directly or through others}."""
    closure = {}

    def walk(name, seen):
        for other in links[name]:
            if other not in seen:
                seen.add(other)
                walk(other, seen)
        return seen

    for name in links:
        closure[name] = walk(name, set())
    return closure


def cycles(links):
    """One description per link cycle found."""
    found, state = [], {}

    def visit(name, path):
        state[name] = "open"
        for other in sorted(links[name]):
            if state.get(other) == "open":
                found.append(" -> ".join(path[path.index(other):] + [other]))
            elif other not in state:
                visit(other, path + [other])
        state[name] = "done"

    for name in sorted(links):
        if name not in state:
            visit(name, [name])
    return found


def check(root):
    problems = []
    owners, links = read_build(root)
    table = owner_table(root, owners, problems)
    problems += [f"link cycle: {c}" for c in cycles(links)]
    below = reach(links)
    src = root / "src"
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    for rel, library in sorted(table.items()):
        text = (src / rel).read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            quoted = match["quoted"] is not None
            target = match["quoted"] if quoted else match["angled"]
            written = f'"{target}"' if quoted else f"<{target}>"
            if not quoted and target.split("/", 1)[0] not in folders:
                continue  # a header of the system or of a package
            beside = (src / rel).parent / target
            if quoted and target not in table and beside.is_file():
                target = beside.relative_to(src).as_posix()
            if target not in table:
                problems.append(f"src/{rel}:{line}: #include {written} names no file of src/")
                continue
            other = table[target]
            if other != library and other not in below[library]:
                problems.append(f"src/{rel}:{line}: #include {written} reaches {other}, "
                                f"which {library} does not link: the include points upward or sideways")
    return problems, len(table), len(owners)


def main():
    root = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    problems, files, libraries = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s) in {files} files of {libraries} libraries")
        return 1
    print(f"check_layers: {files} files of {libraries} libraries, every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
