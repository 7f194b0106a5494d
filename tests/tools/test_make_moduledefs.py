"""Tests of the module table generator (tools/make_moduledefs.py) and of the
module names it gives the interned-string generator.

Run: python3 -m unittest discover -s tests/tools
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")
sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, TOOLS)

import make_moduledefs as md  # noqa: E402


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class ParseTest(unittest.TestCase):
    def test_registration_lines(self):
        cases = [
            ("NX_REGISTER_MODULE(builtin, 11, math, nx_module_math);", ("builtin", 11, "math", "nx_module_math")),
            ("  NX_REGISTER_MODULE( extensible ,1,binascii , nx_module_binascii ) ;  // data encodings",
             ("extensible", 1, "binascii", "nx_module_binascii")),
            ("NX_REGISTER_MODULE(builtin, 29, ulab__numpy__fft, nx_module_ulab__numpy__fft);",
             ("builtin", 29, "ulab.numpy.fft", "nx_module_ulab__numpy__fft")),
            ("NX_REGISTER_MODULE(builtin, 43, __future__, nx_module___future__);",
             ("builtin", 43, "__future__", "nx_module___future__")),
            ("NX_REGISTER_MODULE(builtin, 42, _asyncio, nx_module__asyncio)", ("builtin", 42, "_asyncio",
                                                                              "nx_module__asyncio")),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                (r,) = md.parse_source("// file\n" + line + "\n", "m.cpp")
                self.assertEqual((r.table, r.position, r.name, r.module_object), want)
                self.assertEqual(r.where, "m.cpp:2")

    def test_lines_that_are_not_registrations(self):
        text = "\n".join([
            "#define NX_REGISTER_MODULE(table, position, name, module_object)",
            "#ifndef NX_REGISTER_MODULE",
            "// NX_REGISTER_MODULE(builtin, 11, math, nx_module_math);",
            "/* an example:",
            "   NX_REGISTER_MODULE(builtin, 12, microcontroller, nx_module_microcontroller);",
            "*/ int x; /* NX_REGISTER_MODULE(builtin, 1, a, b); */",
            "NX_REGISTER_MODULE_COUNT += 1;",
            "NX_REGISTER_MODULE(builtin, 21, struct, nx_module_struct);",
        ])
        (r,) = md.parse_source(text, "m.cpp")
        self.assertEqual((r.name, r.where), ("struct", "m.cpp:8"))  # line numbers survive the comments

    def test_malformed_lines_fail(self):
        cases = [
            ("NX_REGISTER_MODULE(rom, 1, math, nx_module_math);", "unknown module table 'rom'"),
            ("NX_REGISTER_MODULE(builtin, -1, math, nx_module_math);", "position '-1' is not a number"),
            ("NX_REGISTER_MODULE(builtin, 0x3, math, nx_module_math);", "position '0x3' is not a number"),
            ("NX_REGISTER_MODULE(builtin, 3, ulab.numpy, m);", "name 'ulab.numpy' is not a C identifier"),
            ("NX_REGISTER_MODULE(builtin, 3, math, &nx_module_math);", "module object '&nx_module_math'"),
            ("NX_REGISTER_MODULE(builtin, 3, math);", "takes table, position, name, module object"),
            ("NX_REGISTER_MODULE(builtin, 3, math, nx_module_math", "malformed NX_REGISTER_MODULE line"),
            ("NX_REGISTER_MODULE(builtin, 3, math, m); int z;", "malformed NX_REGISTER_MODULE line"),
        ]
        for line, fragment in cases:
            with self.subTest(line=line):
                with self.assertRaises(md.RegistrationError) as cm:
                    md.parse_source("\n" + line, "bad.cpp")
                self.assertIn("bad.cpp:2: ", str(cm.exception))
                self.assertIn(fragment, str(cm.exception))


def regs(*entries):
    return [md.Registration(t, p, n, "nx_module_" + n, "f%d.cpp:1" % k) for k, (t, p, n) in enumerate(entries)]


class CheckTest(unittest.TestCase):
    def test_tables_in_position_order(self):
        tables = md.check(regs(("builtin", 23, "sys"), ("extensible", 4, "io"), ("builtin", 4, "builtins"),
                               ("builtin", 44, "__main__"), ("extensible", 0, "array"), ("builtin", 8, "gc")))
        self.assertEqual([r.name for r in tables["builtin"]], ["builtins", "gc", "sys", "__main__"])
        self.assertEqual([r.name for r in tables["extensible"]], ["array", "io"])
        # the same position in the two tables is no clash
        md.check(regs(("builtin", 1, "atexit"), ("extensible", 1, "binascii")))

    def test_duplicates_fail(self):
        cases = [
            (regs(("builtin", 11, "math"), ("builtin", 11, "cmath")),
             "f1.cpp:1: builtin position 11 already taken by 'math' (f0.cpp:1)"),
            (regs(("builtin", 11, "math"), ("builtin", 12, "math")), "f1.cpp:1: module 'math' already registered"),
            (regs(("builtin", 2, "io"), ("extensible", 4, "io")), "module 'io' already registered (f0.cpp:1)"),
        ]
        for entries, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(md.RegistrationError) as cm:
                    md.check(entries)
                self.assertIn(message, str(cm.exception))


class OutputTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        d = self.dir.name
        # Registrations spread over files in an order unlike the table's.
        write(os.path.join(d, "b.cpp"), "NX_REGISTER_MODULE(builtin, 28, ulab__numpy, nx_module_ulab__numpy);\n"
                                        "NX_REGISTER_MODULE(builtin, 4, builtins, nx_module_builtins);\n")
        write(os.path.join(d, "a.cpp"), "NX_REGISTER_MODULE(builtin, 11, math, nx_module_math);\n")
        write(os.path.join(d, "plain.h"), "int nothing_here;\n")
        self.sources = os.path.join(d, "sources.txt")
        write(self.sources, "".join(os.path.join(d, n) + "\n" for n in ("b.cpp", "a.cpp", "plain.h")))
        self.header = os.path.join(d, "moduledefs.generated.h")

    def generate(self):
        return md.main(["--sources-file", self.sources, "--header", self.header])

    def test_x_macro_lists(self):
        self.assertEqual(self.generate(), 0)
        h = read(self.header)
        self.assertIn("#define NX_MODULEDEFS_BUILTIN(X) \\\n"
                      "    X(NX_QSTR_builtins, nx_module_builtins)  /* 4 builtins */ \\\n"
                      "    X(NX_QSTR_math, nx_module_math)  /* 11 math */ \\\n"
                      "    X(NX_QSTR_ulab_dot_numpy, nx_module_ulab__numpy)  /* 28 ulab.numpy */\n", h)
        # a table without modules is an empty list
        self.assertIn("#define NX_MODULEDEFS_EXTENSIBLE(X)\n", h)
        self.assertIn("#define NX_MODULEDEFS_BOARD_ONLY(X)\n", h)

    def test_board_only_modules_are_listed(self):
        # Only the registrations of the listed files; their table places stay.
        board_only = os.path.join(self.dir.name, "board_only.txt")
        write(board_only, os.path.join(self.dir.name, "b.cpp") + "\n")
        self.assertEqual(md.main(["--sources-file", self.sources, "--header", self.header,
                                  "--board-only-file", board_only]), 0)
        h = read(self.header)
        self.assertIn("#define NX_MODULEDEFS_BOARD_ONLY(X) X(nx_module_builtins) X(nx_module_ulab__numpy)\n", h)
        self.assertIn("X(NX_QSTR_math, nx_module_math)  /* 11 math */", h)

    def test_rewritten_only_on_change(self):
        self.generate()
        first = read(self.header)
        old = os.stat(self.header).st_mtime_ns
        time.sleep(0.05)
        self.generate()
        self.assertEqual(os.stat(self.header).st_mtime_ns, old)
        write(self.header, "stale\n")
        self.generate()
        self.assertEqual(read(self.header), first)

    def test_bad_registration_fails_the_build(self):
        write(os.path.join(self.dir.name, "a.cpp"), "NX_REGISTER_MODULE(builtin, 4, math, nx_module_math);\n")
        proc = subprocess.run([sys.executable, os.path.join(TOOLS, "make_moduledefs.py"),
                               "--sources-file", self.sources, "--header", self.header],
                              capture_output=True, text=True)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("b.cpp:2: builtin position 4 already taken by 'math'", proc.stderr)
        self.assertFalse(os.path.exists(self.header))

    def test_module_names_become_interned_strings(self):
        # Dotted names need no declaration: the registration provides the text.
        d = self.dir.name
        out = [os.path.join(d, n) for n in ("q.h", "q.cpp", "q.json")]
        subprocess.run([sys.executable, os.path.join(TOOLS, "make_qstrdefs.py"), "--sources-file", self.sources,
                        "--header", out[0], "--source", out[1], "--json", out[2]], check=True)
        texts = json.loads(read(out[2]))
        for name in ("ulab.numpy", "builtins", "math"):
            self.assertIn(name, texts)
        self.assertIn("NX_QSTR_ulab_dot_numpy = ", read(out[0]))


class SourceTreeTest(unittest.TestCase):
    def test_every_registration_in_the_tree_is_sound(self):
        # Scans what the build scans: no clash, and the core's own modules
        # in their places (the unit tests check every entry's order and name).
        paths = []
        for top in ("py", "extmod", "shared", "shared-bindings", "shared-module", "supervisor", "ports"):
            for base, _, files in os.walk(os.path.join(ROOT, top)):
                paths += [os.path.join(base, f) for f in files if f.endswith((".cpp", ".h"))]
        tables = md.check(md.read_sources(sorted(paths)))
        found = {(r.table, r.name): r.position for t in tables.values() for r in t}
        for table, name, position in [("builtin", "builtins", 4), ("builtin", "gc", 8), ("builtin", "nimbex", 13),
                                      ("builtin", "sys", 23), ("builtin", "__future__", 43),
                                      ("builtin", "__main__", 44), ("extensible", "array", 0),
                                      ("extensible", "collections", 2), ("extensible", "errno", 3),
                                      ("extensible", "io", 4)]:
            self.assertEqual(found.get((table, name)), position, name)

if __name__ == "__main__":
    unittest.main()
