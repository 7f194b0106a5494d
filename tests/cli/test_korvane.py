#!/usr/bin/env python3
"""The board simulator's command line and console.

    tests/cli/test_korvane.py KORVANE

Exit statuses of programs and of the simulator itself, the options, and the
console on a pseudo-terminal: Ctrl-C stops a busy program, bytes from 0x80
on pass both ways unchanged, and a terminal closed in the middle of the
output does not hang the board.
"""
import os
import select
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

KORVANE = None


def run(args, program=None, timeout=60, stdin=subprocess.DEVNULL):
    with tempfile.TemporaryDirectory() as tmp:
        cmd = [KORVANE, "--flash", os.path.join(tmp, "flash.bin")]
        if program is not None:
            path = os.path.join(tmp, "prog.py")
            with open(path, "w", encoding="utf-8") as f:
                f.write(program)
            cmd += ["--run", path]
        p = subprocess.run(cmd + args, stdin=stdin, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr


class ExitStatus(unittest.TestCase):
    def test_program_endings(self):
        cases = [
            ("print('ok')\n", 0, b"ok\r\n"),
            ("raise ValueError('bad')\n", 1, b"ValueError: bad\r\n"),
            ("import sys\nsys.exit(7)\n", 7, b""),
            ("import sys\nsys.exit('why')\n", 1, b"why\r\n"),
            ("raise KeyboardInterrupt\n", 130, b"KeyboardInterrupt"),
            ("x = (\n", 1, b"SyntaxError"),
        ]
        for program, status, out in cases:
            with self.subTest(program=program):
                rc, stdout, _ = run(["--time", "virtual"], program)
                self.assertEqual(rc, status)
                self.assertIn(out, stdout)

    def test_simulator_statuses(self):
        rc, out, _ = run(["--help"])
        self.assertEqual(rc, 0)
        for option in (b"--run", b"--timeout", b"--flash", b"--console", b"--time", b"--seed", b"--uid"):
            self.assertIn(option, out)
        for args in (["--run", "/nonexistent/prog.py"], ["--bogus", "1"], ["--time", "sideways"],
                     ["--uid", "12"], ["--console", "carrier-pigeon"], ["--repl", "--run", "/dev/null"]):
            with self.subTest(args=args):
                rc, _, err = run(args if args[:1] in (["--run"], ["--repl"]) else args + ["--run", "/dev/null"])
                self.assertEqual(rc, 2, err)
        # No program: the board boots, runs the fresh drive's code.py and
        # stops once the console's input has ended.
        rc, out, err = run(["--time", "virtual"])
        self.assertEqual(rc, 0, err)
        self.assertIn(b"Hello World!\r\n", out)
        self.assertIn(b"Code done running.\r\n", out)

    def test_timeout_ends_a_program_that_never_stops(self):
        start = time.monotonic()
        rc, _, err = run(["--timeout", "0.5"], "while True:\n    pass\n")
        self.assertEqual(rc, 124)
        self.assertIn(b"time limit", err)
        self.assertLess(time.monotonic() - start, 20)

    def test_flash_file_is_created_with_the_drive(self):
        with tempfile.TemporaryDirectory() as tmp:
            flash = os.path.join(tmp, "f.bin")
            prog = os.path.join(tmp, "p.py")
            with open(prog, "w") as f:
                f.write("pass\n")
            subprocess.run([KORVANE, "--flash", flash, "--run", prog], stdin=subprocess.DEVNULL, check=True)
            with open(flash, "rb") as f:
                data = f.read()
            self.assertEqual(len(data), 3 * 1024 * 1024)
            # Start-up formats the drive (the last 128 KB); the rest stays erased.
            drive = 0x2E0000
            self.assertEqual(data[:drive].count(0xFF), drive)
            self.assertEqual(data[drive + 510:drive + 512], b"\x55\xaa")


class PtyConsole(unittest.TestCase):
    def start(self, program):
        self.tmp = tempfile.TemporaryDirectory()
        prog = os.path.join(self.tmp.name, "prog.py")
        with open(prog, "w", encoding="utf-8") as f:
            f.write(program)
        self.link = os.path.join(self.tmp.name, "tty")
        self.proc = subprocess.Popen([KORVANE, "--flash", os.path.join(self.tmp.name, "flash.bin"),
                                      "--console", "pty:" + self.link, "--run", prog],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.link):
            self.assertLess(time.monotonic(), deadline, "no pty link")
            time.sleep(0.02)

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.tmp.cleanup()

    def open_client(self):
        fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        return fd

    def read_until(self, fd, want, timeout=20):
        got = b""
        deadline = time.monotonic() + timeout
        while want not in got:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "waited for %r, got %r (board status %r)" % (want, got[-200:], self.proc.poll()))
            r, _, _ = select.select([fd], [], [], left)
            if r:
                try:
                    got += os.read(fd, 4096)
                except OSError:
                    break
        return got

    def test_ctrl_c_stops_a_busy_loop(self):
        self.start("while True:\n    pass\n")
        fd = self.open_client()
        try:
            time.sleep(0.2)
            os.write(fd, b"\x03")
            out = self.read_until(fd, b"KeyboardInterrupt")
            self.assertIn(b"Traceback", out)
        finally:
            os.close(fd)
        self.assertEqual(self.proc.wait(timeout=20), 130)

    def test_high_bytes_pass_unchanged(self):
        self.start("s = input()\nprint(len(s))\nprint(s)\n")
        text = "\u00e9\u00ff\u0100\u07ff\u0800\uffee\U0001f600"
        data = text.encode("utf-8")
        self.assertEqual({b >= 0x80 for b in data}, {True})
        fd = self.open_client()
        try:
            os.write(fd, data + b"\r")
            out = self.read_until(fd, b"\r\n" + data + b"\r\n")
            self.assertIn(b"%d\r\n" % len(text), out)
        finally:
            os.close(fd)
        self.assertEqual(self.proc.wait(timeout=20), 0)

    def test_closing_the_terminal_mid_output_does_not_hang(self):
        self.start("while True:\n    print('x' * 200)\n")
        fd = self.open_client()
        self.read_until(fd, b"xxxx")
        os.close(fd)  # gone while the board writes
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll())
        fd = self.open_client()
        try:
            self.read_until(fd, b"xxxx")
            os.write(fd, b"\x03")
            self.read_until(fd, b"KeyboardInterrupt")
        finally:
            os.close(fd)
        self.assertEqual(self.proc.wait(timeout=20), 130)


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
