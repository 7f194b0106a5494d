#!/usr/bin/env python3
"""The asyncio tests on the simulated board, in virtual time.

    tests/cli/test_asyncio_board.py KORVANE

Every test of tests/asyncio (whose expected output CPython's asyncio wrote)
runs again under `korvane --run FILE --time virtual`, where the sleeps take
no host time and the order of events is exact; tests/asyncio/board holds
the programs only the board can run (sleeps of days across the tick wrap,
tasks waiting for the console). A NAME.in file beside a program is typed
on the console a moment after it starts. The console writes "\\r\\n" for
each newline; the comparison takes it as "\\n".
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(os.path.dirname(HERE), "asyncio")
KORVANE = None
# Host seconds before the console input is typed: long enough for the board
# to be waiting for it, while its virtual time runs ahead.
INPUT_DELAY = 1.5


def programs(folder):
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        # What the dialect does differently (*_dialect.py) is the PC runner's.
        if name.endswith(".py") and not name.endswith("_dialect.py") and os.path.isfile(path[:-3] + ".exp"):
            yield path


def run_on_board(path, timeout=300):
    with tempfile.TemporaryDirectory() as tmp:
        cmd = [KORVANE, "--flash", os.path.join(tmp, "flash.bin"), "--time", "virtual",
               "--timeout", str(timeout), "--run", os.path.basename(path)]
        typed = path[:-3] + ".in"
        out_path = os.path.join(tmp, "out")
        err_path = os.path.join(tmp, "err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen(cmd, cwd=os.path.dirname(path), stdin=subprocess.PIPE, stdout=out, stderr=err)
            # The input is typed, then it ends (the board's console reader
            # stops at the end).
            if os.path.isfile(typed):
                time.sleep(INPUT_DELAY)
                with open(typed, "rb") as f:
                    proc.stdin.write(f.read())
            proc.stdin.close()
            proc.wait(timeout=timeout + 30)
        with open(out_path, "rb") as f:
            text = f.read().decode("utf-8", "replace").replace("\r\n", "\n")
        if proc.returncode != 0:
            with open(err_path, "rb") as f:
                text += f.read().decode("utf-8", "replace") + "[exit %d]\n" % proc.returncode
        return text


class OnTheBoard(unittest.TestCase):
    def check_folder(self, folder):
        paths = list(programs(folder))
        self.assertTrue(paths, folder)
        for path in paths:
            with self.subTest(program=os.path.relpath(path, TESTS)):
                with open(path[:-3] + ".exp", encoding="utf-8") as f:
                    expected = f.read()
                self.assertEqual(run_on_board(path), expected)

    def test_programs_with_cpython_output(self):
        self.check_folder(TESTS)

    def test_board_programs(self):
        self.check_folder(os.path.join(TESTS, "board"))


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
