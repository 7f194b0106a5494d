#!/usr/bin/env python3
"""The board simulator's command line and console.

    tests/cli/test_korvane.py KORVANE

Exit statuses of programs and of the simulator itself, the options, and the
console on a pseudo-terminal: Ctrl-C stops a busy program, bytes from 0x80
on pass both ways unchanged, and a terminal closed in the middle of the
output does not hang the board.
"""
import os
import resource
import select
import socket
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
        for option in (b"--run", b"--timeout", b"--flash", b"--console", b"--time", b"--seed", b"--uid", b"--control",
                       b"--debug-faults"):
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


class Time(unittest.TestCase):
    def test_sleep_is_instant_in_virtual_time_and_takes_real_time_in_real_mode(self):
        program = "import time\nt = time.monotonic()\ntime.sleep(%s)\nprint(round(time.monotonic() - t))\n"
        for mode, seconds, host_min, host_max in (("virtual", 3600, 0, 20), ("real", 1, 0.95, 20)):
            with self.subTest(mode=mode):
                start = time.monotonic()
                rc, out, err = run(["--time", mode, "--control", "none"], program % seconds)
                took = time.monotonic() - start
                self.assertEqual((rc, out), (0, b"%d\r\n" % seconds), err)
                self.assertGreaterEqual(took, host_min)
                self.assertLess(took, host_max)


    def test_waiting_for_input_in_virtual_time_holds_the_clock(self):
        # The wait blocks (no spinning through alarms): the clock stands
        # still and the simulator takes next to no processor time.
        with tempfile.TemporaryDirectory() as tmp:
            prog = os.path.join(tmp, "p.py")
            with open(prog, "w") as f:
                f.write("import time\nt = time.monotonic()\ns = input()\nprint(s, round(time.monotonic() - t))\n")
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            p = subprocess.Popen([KORVANE, "--flash", os.path.join(tmp, "f.bin"), "--control", "none", "--time",
                                  "virtual", "--run", prog], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            time.sleep(1)
            out, _ = p.communicate(b"go\r", timeout=30)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            self.assertIn(b"go 0\r\n", out)
            used = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
            self.assertLess(used, 0.7)


def pexpect_or_skip(test):
    try:
        import pexpect
    except ImportError:
        test.skipTest("pexpect is not installed")
    return pexpect


class StdioConsole(unittest.TestCase):
    """The console on the simulator's own terminal: raw mode, the escape key
    (Ctrl-] then q, r or p) and the terminal's settings restored."""

    def spawn(self, program, extra=()):
        pexpect = pexpect_or_skip(self)
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        prog = os.path.join(self.tmp.name, "prog.py")
        with open(prog, "w", encoding="utf-8") as f:
            f.write(program)
        child = pexpect.spawn(KORVANE, ["--flash", os.path.join(self.tmp.name, "f.bin"), "--control", "none",
                                        "--run", prog] + list(extra), timeout=30)
        self.addCleanup(child.close, force=True)
        child.expect_exact(b"Ctrl-] then q quits, r resets, p cycles power")
        return child

    def ended(self, child):
        child.expect(pexpect_or_skip(self).EOF)
        child.close()
        return child.exitstatus

    def test_escape_q_quits_and_restores_the_terminal(self):
        child = self.spawn("print('running')\ninput()\n")
        child.expect_exact(b"running\r\n")
        # raw: the board's own \r\n only, no echo of what is typed
        self.assertFalse(termios.tcgetattr(child.child_fd)[3] & termios.ECHO)
        child.send(b"\x1dq")
        child.expect(pexpect_or_skip(self).EOF)
        # the terminal is cooked again, as the simulator found it
        attrs = termios.tcgetattr(child.child_fd)
        self.assertEqual(attrs[3] & (termios.ECHO | termios.ICANON), termios.ECHO | termios.ICANON)
        self.assertEqual(self.ended(child), 0)

    def test_escape_r_presses_reset_and_p_cycles_power(self):
        child = self.spawn(
            "import microcontroller as mc\n"
            "print('running')\n"
            "if input() == 'safe':\n"
            "    mc.on_next_reset(mc.RunMode.SAFE_MODE)\n"
            "    print('armed')\n"
            "import sys\n"
            "print(repr(sys.stdin.read(3)))\n")
        child.expect_exact(b"running")
        child.send(b"safe\r")
        child.expect_exact(b"armed")
        # a reset press keeps the safe-mode request: the next start takes it
        child.send(b"\x1dr")
        child.expect_exact(b"safe mode, reason 11")
        child.send(b"\x1dr")
        child.expect_exact(b"running")  # taken once, the next start is normal
        child.send(b"safe\r")
        child.expect_exact(b"armed")
        # a power cycle loses it
        child.send(b"\x1dp")
        child.expect_exact(b"running")
        # Ctrl-] twice sends one Ctrl-]; any other key after it is dropped
        # (read as bytes: the line editor of input() ignores control keys)
        child.send(b"\r")  # not 'safe': on to the byte read
        child.send(b"\x1d\x1d\x1dxok")
        child.expect_exact(b"'\\x1dok'")
        child.send(b"\x1dq")
        self.assertEqual(self.ended(child), 0)

    def test_ctrl_c_stops_a_busy_loop(self):
        child = self.spawn("print('busy')\nwhile True:\n    pass\n")
        child.expect_exact(b"busy")
        child.send(b"\x03")
        child.expect_exact(b"KeyboardInterrupt")
        self.assertEqual(self.ended(child), 130)


class UnixConsole(unittest.TestCase):
    def test_console_on_a_socket(self):
        with tempfile.TemporaryDirectory() as tmp:
            prog = os.path.join(tmp, "prog.py")
            with open(prog, "w", encoding="utf-8") as f:
                f.write("print('hello')\ns = input()\nprint(len(s), s + '!')\nwhile True:\n    pass\n")
            path = os.path.join(tmp, "console")
            proc = subprocess.Popen([KORVANE, "--flash", os.path.join(tmp, "f.bin"), "--control", "none",
                                     "--console", "unix:" + path, "--run", prog],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                deadline = time.monotonic() + 20
                while True:
                    try:
                        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                        c.connect(path)
                        break
                    except OSError:
                        c.close()
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.02)
                got = b""
                c.settimeout(20)
                # input from the client, and the output back to it (what was
                # written before it attached went nowhere)
                c.sendall("\u00e9t\u00e9\r".encode())
                while "3 \u00e9t\u00e9!".encode("utf-8") not in got:
                    chunk = c.recv(4096)
                    self.assertTrue(chunk, got)
                    got += chunk
                c.sendall(b"\x03")
                while b"KeyboardInterrupt" not in got:
                    chunk = c.recv(4096)
                    self.assertTrue(chunk, got)
                    got += chunk
                self.assertEqual(proc.wait(timeout=20), 130)
            finally:
                c.close()
                if proc.poll() is None:
                    proc.kill()
                proc.wait()
                proc.stdout.close()
                proc.stderr.close()


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
