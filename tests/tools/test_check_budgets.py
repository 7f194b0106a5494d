"""Tests of the budget check of the Cortex-M4 image (tools/check_budgets.py).

Run: python3 -m unittest discover -s tests/tools
"""

import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tools"))

import check_budgets as cb  # noqa: E402

RAM = 0x20000000
TOP = RAM + 0x100000


def layout(code=200000, data=128, bss=4096, stack=25600, top=TOP):
    """Symbol values of an image with these sizes."""
    data_start = RAM
    heap_bottom = data_start + data + bss
    return {
        "_data_load": code, "_data_start": data_start, "_data_end": data_start + data,
        "_bss_end": heap_bottom, "_heap_bottom": heap_bottom,
        "_stack_limit": top - stack, "_stack_top": top,
    }


class CheckBudgets(unittest.TestCase):
    def test_cases(self):
        flash = cb.FLASH_BYTES
        cases = [
            # (what, symbols, every budget holds, the row that must say EXCEEDED)
            ("a small image", layout(), True, None),
            ("code and data exactly fill the flash", layout(code=flash - 128), True, None),
            ("initial data past the flash", layout(code=flash - 127), False, "program flash"),
            ("code over the drive", layout(code=flash + 4096), False, "program flash"),
            ("stack of the board's size", layout(stack=25600), True, None),
            ("stack larger than the board's", layout(stack=25604), False, "machine stack"),
            ("no stack", layout(stack=0), False, "machine stack"),
            ("stack top past the 1 MB", layout(top=TOP + 16), False, "RAM"),
            ("static data leave no heap", layout(bss=0x100000 - 25600 - 128 - 1024), False, "RAM"),
        ]
        for what, sym, ok, row in cases:
            with self.subTest(what):
                lines, got = cb.check(sym)
                self.assertEqual(got, ok, "\n".join(lines))
                exceeded = [l for l in lines if l.endswith("EXCEEDED")]
                if row is None:
                    self.assertEqual(exceeded, [])
                else:
                    self.assertTrue(any(l.startswith("budget " + row) for l in exceeded), "\n".join(lines))

    def test_report_names_the_split_of_the_ram(self):
        lines, _ = cb.check(layout(data=128, bss=4096))
        self.assertIn("  RAM: 4224 static, %d heap region, 25600 machine stack" % (0x100000 - 4224 - 25600), lines)


if __name__ == "__main__":
    unittest.main()
