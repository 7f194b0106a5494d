"""Tests of the layer-rule check (tools/check_layers.py) on small trees.

Run: python3 -m unittest discover -s tests/tools
"""

import contextlib
import io
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import check_layers  # noqa: E402


class LayerCheckTest(unittest.TestCase):
    def tree(self, files):
        """A temporary tree of the given {path: text}; returns its root."""
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        for path, text in files.items():
            full = os.path.join(d.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return d.name

    @contextlib.contextmanager
    def exceptions(self, table):
        """check_layers.EXCEPTIONS is table for the duration."""
        saved = check_layers.EXCEPTIONS
        check_layers.EXCEPTIONS = table
        try:
            yield
        finally:
            check_layers.EXCEPTIONS = saved

    def check(self, files):
        # a made-up tree has no exceptions
        with self.exceptions({}):
            return check_layers.check(self.tree(files))

    def test_allowed_includes(self):
        self.assertEqual(self.check({
            "py/obj.h": '#include "py/misc.h"\n#include <stdint.h>\n',
            "py/misc.h": '#include "genhdr/qstrdefs.generated.h"\n#include "py/nxhal.h"\n'
                         '#include "supervisor/shared/translate/translate.h"\n',
            "extmod/modjson.cpp": '#include "py/obj.h"\n#include "supervisor/shared/tick.h"\n#include "lib/fat/ff.h"\n',
            "shared-bindings/zlib/__init__.cpp": '#include "shared-module/zlib/__init__.h"\n',
            "shared-module/zlib/__init__.cpp": '#include "lib/inflate/inflate.h"\n',
            "supervisor/shared/usb.cpp": '#include "lib/usb/device.h"\n#include "shared-bindings/usb_cdc/__init__.h"\n',
            "lib/tlsf/tlsf.cpp": '#include "tlsf.h"\n#include "lib/tlsf/tlsf.h"\n',
            "lib/tlsf/tlsf.h": "",
            "ports/nimbex/main.cpp": '#include "lib/simchip/sim_ram.h"\n#include "extmod/modjson.h"\n',
            "tests/unit/test_x.cpp": '#include "lib/tlsf/tlsf.h"\n#include "test_support.h"\n',
        }), [])

    def test_each_broken_include_is_named_with_its_line(self):
        complaints = self.check({
            "py/gc.cpp": '// collector\n#include "py/gc.h"\n#include "supervisor/shared/safe_mode.h"\n',
            "py/modx.cpp": '#include "extmod/modjson.h"\n#include "lib/tlsf/tlsf.h"\n',
            "extmod/modjson.cpp": '#include "ports/rar32690/common-hal/pin.h"\n#include "lib/tlsf/tlsf.h"\n',
            "lib/simchip/sim_ram.cpp": '#include "sim_ram.h"\n#include "py/obj.h"\n#include "lib/tlsf/tlsf.h"\n',
            "lib/simchip/sim_ram.h": "",
        })
        self.assertEqual([c.split(", which")[0] for c in complaints], [
            'extmod/modjson.cpp:1: includes "ports/rar32690/common-hal/pin.h"',
            'extmod/modjson.cpp:2: includes "lib/tlsf/tlsf.h"',
            'lib/simchip/sim_ram.cpp:2: includes "py/obj.h"',
            'lib/simchip/sim_ram.cpp:3: includes "lib/tlsf/tlsf.h"',
            'py/gc.cpp:3: includes "supervisor/shared/safe_mode.h"',
            'py/modx.cpp:1: includes "extmod/modjson.h"',
            'py/modx.cpp:2: includes "lib/tlsf/tlsf.h"',
        ])
        self.assertIn("which py/ may not include (it may include: py/, genhdr/", complaints[4])
        self.assertIn("which lib/simchip/ may not include (it may include: lib/simchip/)", complaints[2])

    def test_a_relative_include_is_judged_by_the_file_it_names(self):
        complaints = self.check({
            "py/parse.cpp": '#include "../supervisor/shared/safe_mode.h"\n',
            "supervisor/shared/safe_mode.h": "",
            "lib/x/a.cpp": '#include "../y/b.h"\n',
            "lib/y/b.h": "",
        })
        self.assertEqual(len(complaints), 2)
        self.assertIn('lib/x/a.cpp:1: includes "../y/b.h"', complaints[0])
        self.assertIn('py/parse.cpp:1: includes "../supervisor/shared/safe_mode.h"', complaints[1])

    def test_a_folder_outside_the_table_is_reported(self):
        complaints = self.check({"drivers/spi.cpp": '#include "py/obj.h"\n'})
        self.assertEqual(complaints, ["drivers/spi.cpp: its folder has no line in the layer table of "
                                      "tools/check_layers.py"])

    def test_build_folders_are_not_read(self):
        self.assertEqual(self.check({"build/release/genhdr/x.h": '#include "ports/x.h"\n',
                                     "build-asan/y.cpp": '#include "ports/x.h"\n'}), [])

    def test_an_exception_no_longer_needed_is_reported(self):
        root = self.tree({"py/gc.cpp": '#include "py/gc.h"\n'})
        with self.exceptions({("py/gc.cpp", "supervisor/shared/safe_mode.h"): "moves"}):
            complaints = check_layers.check(root)
        self.assertEqual(complaints, ['py/gc.cpp: no longer includes "supervisor/shared/safe_mode.h": remove its '
                                      'line from EXCEPTIONS in tools/check_layers.py'])

    def test_exit_status_and_report(self):
        good = self.tree({"py/a.cpp": '#include "py/a.h"\n'})
        bad = self.tree({"py/a.cpp": '#include "ports/x.h"\n'})
        with self.exceptions({}):
            with contextlib.redirect_stdout(io.StringIO()) as out:
                self.assertEqual(check_layers.main(["check_layers.py", good]), 0)
            self.assertEqual(out.getvalue(), "")
            with contextlib.redirect_stdout(io.StringIO()) as out:
                self.assertEqual(check_layers.main(["check_layers.py", bad]), 1)
        self.assertIn('py/a.cpp:1: includes "ports/x.h"', out.getvalue())
        self.assertIn("1 include(s) break the layer rule", out.getvalue())

if __name__ == "__main__":
    unittest.main()
