#!/usr/bin/env python3
"""Tests of check_layers.py on small source trees: what it must refuse, and what it must let pass."""
import contextlib
import io
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

# Three libraries in a line (top -> mid -> low), a tree library and the executable beside them.
BUILD = {
    "CMakeLists.txt": "add_executable(app src/main.cpp)\ntarget_link_libraries(app PRIVATE plg_top)\n",
    "src/low/CMakeLists.txt": "plg_library(plg_low low)\n",
    "src/mid/CMakeLists.txt": "# plg_mid links plg_top in a comment only\n"
                              "plg_library(plg_mid mid)\ntarget_link_libraries(plg_mid PUBLIC plg_low)\n",
    "src/top/CMakeLists.txt": "add_subdirectory(parts)\nadd_library(plg_top INTERFACE)\n"
                              "target_link_libraries(plg_top INTERFACE\n  plg_top_parts\n  plg_mid)\n",
    "src/top/parts/CMakeLists.txt": "plg_library_tree(plg_top_parts top/parts)\n"
                                    "target_link_libraries(plg_top_parts PRIVATE plg_mid Threads::Threads)\n",
    "src/side/CMakeLists.txt": "plg_library(plg_side side)\ntarget_link_libraries(plg_side PUBLIC plg_low)\n",
    "src/main.cpp": '#include "top/parts/deep/a.h"\n',
    "src/low/l.h": "#pragma once\n#include <vector>\n#include <net/if.h>\n",
    "src/low/l.cpp": '#include "low/l.h"\n#include "l.h"\n',
    "src/mid/m.h": '#pragma once\n#include "low/l.h"\n',
    "src/top/parts/deep/a.h": '#include "mid/m.h"\n#include "top/parts/b.h"\n',
    "src/top/parts/b.h": "#pragma once\n",
    "src/side/s.cpp": '#include "low/l.h"\n#include <low/l.h>\n',
}
ROOT = Path(__file__).resolve().parent.parent


def tree(extra):
    """A temporary source tree of BUILD with the files of extra written over it (None removes)."""
    folder = tempfile.TemporaryDirectory()
    root = Path(folder.name)
    for rel, text in {**BUILD, **extra}.items():
        if text is not None:
            (root / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / rel).write_text(text, encoding="utf-8")
    return folder


class CheckLayersTest(unittest.TestCase):
    def problems(self, extra):
        with tree(extra) as root:
            return check_layers.check(Path(root))[0]

    def test_a_tree_that_includes_only_downward_passes(self):
        self.assertEqual(self.problems({}), [])

    def test_each_fault_is_named_with_its_file_and_include(self):
        cases = [
            ("upward", {"src/low/l.cpp": '#include "mid/m.h"\n'},
             'src/low/l.cpp:1: #include "mid/m.h" reaches plg_mid, which plg_low does not link'),
            ("upward in angle brackets", {"src/low/l.cpp": '#include <vector>\n#include <mid/m.h>\n'},
             'src/low/l.cpp:2: #include <mid/m.h> reaches plg_mid, which plg_low does not link'),
            ("sideways in angle brackets, spaced", {"src/side/t.cpp": '#  include  <top/parts/b.h>\n'},
             'src/side/t.cpp:1: #include <top/parts/b.h> reaches plg_top_parts, which plg_side does not link'),
            ("angle brackets naming no file of a folder of src/", {"src/mid/m.cpp": '#include <low/gone.h>\n'},
             'src/mid/m.cpp:1: #include <low/gone.h> names no file of src/'),
            ("sideways", {"src/mid/m.cpp": '#include "low/l.h"\n\n#include "side/s.h"\n', "src/side/s.h": ""},
             'src/mid/m.cpp:3: #include "side/s.h" reaches plg_side, which plg_mid does not link'),
            ("link named in a comment only", {"src/mid/m.cpp": '#include "top/parts/b.h"\n'},
             'src/mid/m.cpp:1: #include "top/parts/b.h" reaches plg_top_parts, which plg_mid does not link'),
            ("into an interface library's part from outside it", {"src/side/t.cpp": '#include "mid/m.h"\n'},
             'src/side/t.cpp:1: #include "mid/m.h" reaches plg_mid, which plg_side does not link'),
            ("file of no library", {"src/loose/x.cpp": ""}, "src/loose/x.cpp: belongs to no library of the build"),
            ("include of no file", {"src/mid/m.cpp": '#include "low/gone.h"\n'},
             'src/mid/m.cpp:1: #include "low/gone.h" names no file of src/'),
            ("link cycle", {"src/low/CMakeLists.txt": "plg_library(plg_low low)\n"
                                                      "target_link_libraries(plg_low PRIVATE plg_side)\n"},
             "link cycle: plg_low -> plg_side -> plg_low"),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                problems = self.problems(extra)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(expected), problems[0])

    def test_the_trees_own_build_refuses_an_include_from_platform_os_upward(self):
        # The real CMake files and src/, with one include planted in platform/os in each form.
        plants = [
            ('#include "platform/http/server.h"\n',
             '#include "platform/http/server.h" reaches plg_platform_http, which plg_platform_os does not link'),
            ("#include <plugins/core/control_route.h>\n",
             "#include <plugins/core/control_route.h> reaches plg_plugins_core, which plg_platform_os does not link"),
            ('#include "foundation/core/error.h"\n',
             '#include "foundation/core/error.h" reaches plg_foundation_core, which plg_platform_os does not link'),
        ]
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            shutil.copy(ROOT / "CMakeLists.txt", root / "CMakeLists.txt")
            shutil.copytree(ROOT / "src", root / "src")
            self.assertEqual(check_layers.check(root)[0], [])
            planted = root / "src/platform/os/planted.cpp"
            for text, expected in plants:
                with self.subTest(text.strip()):
                    planted.write_text(text, encoding="utf-8")
                    self.assertEqual(check_layers.check(root)[0],
                                     [f"src/platform/os/planted.cpp:1: {expected}: the include points upward or sideways"])

    def test_the_foundation_reaches_platform_os_and_text_only(self):
        owners, links = check_layers.read_build(ROOT)
        below = check_layers.reach(links)
        platform = {name for name in owners if name.startswith("plg_platform")}
        self.assertGreater(len(platform), 2, platform)
        for name in (n for n in owners if n.startswith(("plg_foundation", "plg_runtime", "plg_value", "plg_wrapper"))):
            with self.subTest(name):
                self.assertLessEqual(below[name] & platform, {"plg_platform_os", "plg_platform_text"})

    def test_the_command_line_fails_on_a_fault_and_passes_a_clean_tree(self):
        for extra, code in (({}, 0), ({"src/low/l.cpp": '#include "mid/m.h"\n'}, 1)):
            with self.subTest(code=code), tree(extra) as root:
                sys.argv = ["check_layers.py", root]
                with contextlib.redirect_stdout(io.StringIO()) as out:
                    self.assertEqual(check_layers.main(), code)
                self.assertIn("check_layers: ", out.getvalue())


if __name__ == "__main__":
    unittest.main()
