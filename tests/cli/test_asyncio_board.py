#!/usr/bin/env python3
"""The asyncio tests on the simulated board, in virtual time.

    tests/cli/test_asyncio_board.py KORVANE

Every test of tests/asyncio (whose expected output CPython's asyncio wrote)
runs again under `korvane --run FILE --time virtual`, where the sleeps take
no host time and the order of events is exact. The board imports from its
drive, so the package goes where a user puts it, /lib/asyncio, with mtools
(and the tests' use_asyncio helper beside it); tests/asyncio/board holds
the programs only the board can run (sleeps of days across the tick wrap,
tasks waiting for the console). A NAME.in file beside a program is typed
on the console a moment after it starts. The console writes "\\r\\n" for
each newline; the comparison takes it as "\\n". On a pseudo-terminal,
Ctrl-C stops a program whose tasks all wait (for the console and for time).
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(os.path.dirname(HERE), "asyncio")
PACKAGE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "drive", "lib", "asyncio")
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


# The drive inside the flash file, as mtools reaches it.
DRIVE_OFFSET = 0x2E0000
_prepared_flash = None


def flash_with_package():
    """A flash file whose drive holds /lib/asyncio and /lib/use_asyncio.py
    (made once: the board formats a fresh drive, then mtools copies)."""
    global _prepared_flash
    if _prepared_flash is None:
        tmp = tempfile.mkdtemp()
        flash = os.path.join(tmp, "flash.bin")
        empty = os.path.join(tmp, "empty.py")
        open(empty, "w").close()
        subprocess.run([KORVANE, "--flash", flash, "--run", empty], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        image = "%s@@%d" % (flash, DRIVE_OFFSET)
        subprocess.run(["mcopy", "-s", "-i", image, PACKAGE, "::/lib/"], check=True)
        subprocess.run(["mcopy", "-i", image, os.path.join(TESTS, "use_asyncio.py"), "::/lib/"], check=True)
        _prepared_flash = flash
    return _prepared_flash


def run_on_board(path, timeout=300):
    with tempfile.TemporaryDirectory() as tmp:
        flash = os.path.join(tmp, "flash.bin")
        shutil.copyfile(flash_with_package(), flash)
        cmd = [KORVANE, "--flash", flash, "--time", "virtual",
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


WAITING_PROGRAM = """\
import asyncio

async def ticker():
    while True:
        await asyncio.sleep(0.2)

async def main():
    asyncio.create_task(ticker())
    r, w = asyncio.open_console()
    print("got", repr(await r.readline()))
    await asyncio.sleep(3600)

asyncio.run(main())
"""


class CtrlC(unittest.TestCase):
    def test_ctrl_c_stops_tasks_that_wait(self):
        with tempfile.TemporaryDirectory() as tmp:
            flash = os.path.join(tmp, "flash.bin")
            shutil.copyfile(flash_with_package(), flash)
            prog = os.path.join(tmp, "prog.py")
            with open(prog, "w", encoding="utf-8") as f:
                f.write(WAITING_PROGRAM)
            link = os.path.join(tmp, "tty")
            proc = subprocess.Popen([KORVANE, "--flash", flash, "--console", "pty:" + link,
                                     "--run", prog], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                deadline = time.monotonic() + 20
                while not os.path.exists(link):
                    self.assertLess(time.monotonic(), deadline, "no pty link")
                    time.sleep(0.02)
                fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
                tty.setraw(fd)
                try:
                    # (Output made before the terminal opened is dropped.)
                    time.sleep(0.3)
                    os.write(fd, b"line\r")
                    self.read_until(fd, b"got 'line\\n'")
                    time.sleep(0.3)  # asleep in the loop's wait now
                    os.write(fd, b"\x03")
                    self.read_until(fd, b"KeyboardInterrupt")
                finally:
                    os.close(fd)
                self.assertEqual(proc.wait(timeout=20), 130)
            finally:
                if proc.poll() is None:
                    proc.kill()
                proc.wait()

    def read_until(self, fd, want, timeout=20):
        got = b""
        deadline = time.monotonic() + timeout
        while want not in got:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "waited for %r, got %r" % (want, got[-200:]))
            r, _, _ = select.select([fd], [], [], left)
            if r:
                got += os.read(fd, 4096)
        return got


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
