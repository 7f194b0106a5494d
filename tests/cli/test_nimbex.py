#!/usr/bin/env python3
"""Tests of the nimbex command line: Ctrl-C (the terminal's SIGINT), the
memory-size options and the host's random source.

    NIMBEX=build/release/nimbex python3 tests/cli/test_nimbex.py
"""
import os
import pty
import select
import signal
import subprocess
import sys
import time
import unittest

NIMBEX = os.environ.get("NIMBEX", "")
# Seconds to wait for nimbex (the collector-stress build is slow).
TIMEOUT = 120


def run(*args, stdin=subprocess.DEVNULL):
    """(exit status, stdout, stderr) of nimbex with the arguments."""
    proc = subprocess.run([NIMBEX, *args], stdin=stdin, capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


class Interrupted:
    """nimbex running a program, its standard output on a terminal (so that
    lines arrive as they are printed), standard input a pipe kept open."""

    def __init__(self, *args):
        master, slave = pty.openpty()
        self.master = master
        self.proc = subprocess.Popen([NIMBEX, *args], stdin=subprocess.PIPE, stdout=slave,
                                     stderr=subprocess.PIPE)
        os.close(slave)
        self.out = b""

    def wait_for(self, text):
        """Reads the output until it holds text."""
        deadline = time.monotonic() + TIMEOUT
        while text.encode() not in self.out:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise AssertionError("no %r in the output %r" % (text, self.out))
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError("output ended without %r: %r" % (text, self.out))
            self.out += chunk

    def interrupt(self):
        self.proc.send_signal(signal.SIGINT)

    def finish(self):
        """(exit status, stderr) once the process has ended."""
        try:
            _, err = self.proc.communicate(timeout=TIMEOUT)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            os.close(self.master)
        return self.proc.returncode, err.decode()


class CtrlC(unittest.TestCase):
    # (program, the traceback's frame lines, innermost last). The back jump
    # of a loop counts as its body's last line (CPython names the while).
    CASES = [
        ("print('ready')\nwhile True:\n    pass\n",
         ['  File "<string>", line 3, in <module>']),
        ("def spin():\n    while True:\n        pass\n\ndef outer():\n    spin()\n\nprint('ready')\nouter()\n",
         ['  File "<string>", line 9, in <module>',
          '  File "<string>", line 6, in outer',
          '  File "<string>", line 3, in spin']),
        # Waiting for console input.
        ("print('ready')\ninput()\n",
         ['  File "<string>", line 2, in <module>']),
        ("import sys\nprint('ready')\nsys.stdin.read()\n",
         ['  File "<string>", line 3, in <module>']),
        # Sleeping: the delay ends at once.
        ("import time\nprint('ready')\ntime.sleep(30)\n",
         ['  File "<string>", line 3, in <module>']),
        # Caught once; the second Ctrl-C carries only the frames it passes.
        ("def spin():\n    while True:\n        pass\n\ntry:\n    print('ready')\n    spin()\n"
         "except KeyboardInterrupt:\n    print('caught again')\nwhile True:\n    pass\n",
         ['  File "<string>", line 11, in <module>']),
    ]

    def test_ctrl_c_raises_keyboard_interrupt_in_the_program(self):
        for program, frames in self.CASES:
            with self.subTest(program=program):
                p = Interrupted("-c", program)
                p.wait_for("ready")
                time.sleep(0.5)  # into the loop or the wait
                interrupted = time.monotonic()
                p.interrupt()
                if "caught again" in program:
                    p.wait_for("caught again")
                    time.sleep(0.5)
                    p.interrupt()
                status, err = p.finish()
                self.assertLess(time.monotonic() - interrupted, 20)  # not at the end of a wait
                expected = "\n".join(["Traceback (most recent call last):", *frames, "KeyboardInterrupt: "])
                self.assertEqual(err.rstrip("\n"), expected)
                self.assertEqual(status, 130)

    def test_ctrl_c_in_an_exit_callback(self):
        # An exit callback runs like a program: Ctrl-C raises KeyboardInterrupt
        # in it, reported on the console; the next callback still runs and the
        # exit status stays the program's.
        start = time.monotonic()
        p = Interrupted("-c", "import atexit, time\n"
                              "def wait():\n"
                              "    print('ready')\n"
                              "    time.sleep(30)\n"
                              "atexit.register(print, 'next')\n"
                              "atexit.register(wait)\n")
        p.wait_for("ready")
        time.sleep(0.5)
        p.interrupt()
        p.wait_for("next")
        status, err = p.finish()
        self.assertLess(time.monotonic() - start, 20)
        self.assertIn('  File "<string>", line 4, in wait\r\nKeyboardInterrupt: \r\nnext', p.out.decode())
        self.assertEqual((status, err), (0, ""))

    def test_ctrl_c_outside_the_program_ends_nimbex(self):
        # Reading the program from standard input: no program runs yet.
        p = Interrupted()
        time.sleep(0.5)
        p.interrupt()
        status, err = p.finish()
        self.assertEqual(status, -signal.SIGINT, err)


class MemorySizes(unittest.TestCase):
    PROGRAM = "print(sum([i * i for i in range(100)]))"

    def test_sizes(self):
        # (options, exit status, what standard output or error starts with)
        cases = [
            # A first heap area too small to hold a block is refused, as 0 is.
            (["-X", "heap=0"], 2, "usage: nimbex"),
            (["-X", "heap=1"], 2, "usage: nimbex"),
            (["-X", "heap=15"], 2, "usage: nimbex"),
            (["-X", "heap=16"], 2, "usage: nimbex"),
            (["-X", "heap=95"], 2, "usage: nimbex"),
            (["-X", "heap=2m"], 2, "usage: nimbex"),
            # The smallest accepted area works: the heap grows by further areas.
            (["-X", "heap=96"], 0, "328350"),
            (["-X", "heap=97"], 0, "328350"),
            (["-X", "heap=1k"], 0, "328350"),
            # More than the simulated RAM holds.
            (["-X", "heap=1m"], 2, "nimbex: not enough simulated RAM"),
            (["-X", "pystack=0"], 2, "usage: nimbex"),
            # A value stack too small for the program is a clean error.
            (["-X", "pystack=1"], 1, "RuntimeError: pystack exhausted"),
            (["-X", "pystack=7"], 1, "RuntimeError: pystack exhausted"),
            (["-X", "pystack=16"], 1, "RuntimeError: pystack exhausted"),
            (["-X", "pystack=1k"], 0, "328350"),
        ]
        for options, status, start in cases:
            with self.subTest(options=options):
                got_status, out, err = run(*options, "-c", self.PROGRAM)
                self.assertEqual(got_status, status, err)
                self.assertTrue((out if status == 0 else err).startswith(start), (out, err))
                self.assertNotIn("board reset", err)


class RandomSource(unittest.TestCase):
    # An unseeded generator seeds itself from the host's random source. Were
    # that source missing, the fallback (milliseconds since start-up) would
    # give runs started together the same numbers.
    def test_unseeded_runs_differ(self):
        program = "import random\nprint([random.getrandbits(32) for i in range(4)])"
        outputs = set()
        for i in range(4):
            status, out, err = run("-c", program)
            self.assertEqual(status, 0, err)
            outputs.add(out)
        self.assertEqual(len(outputs), 4, outputs)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        NIMBEX = sys.argv.pop(1)
    if not NIMBEX:
        sys.exit("usage: test_nimbex.py NIMBEX [unittest options]  (or set NIMBEX)")
    NIMBEX = os.path.abspath(NIMBEX)
    unittest.main()
