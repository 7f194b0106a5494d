#!/usr/bin/python3
"""The REPL on the simulated board's console, and korvane-host against it.

    tests/cli/test_repl.py KORVANE KORVANE_HOST

Drives `korvane --repl` through a pseudo-terminal with pexpect: the friendly
REPL with continuation lines and automatic indentation, the line editor
(cursor keys, history, Tab completion, UTF-8 and bytes that are no
characters), paste mode, the raw REPL and raw paste with its flow control
(1 MB sent: a MemoryError, the same interpreter goes on), Ctrl-C stopping a
running statement, and reports whose __str__ raises. Then korvane-host runs,
lists, reads and opens the console over a Unix socket.
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect

KORVANE = None
HOST = None
PROMPT = ">>> "


class Repl(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.p = pexpect.spawn(KORVANE, ["--repl", "--time", "virtual",
                                         "--flash", os.path.join(self.tmp.name, "flash.bin")],
                               timeout=30, maxread=65536)
        self.p.delaybeforesend = None  # pexpect's default pause would make a window's round trip 50 ms
        self.p.expect_exact(PROMPT)

    def tearDown(self):
        if self.p.isalive():
            self.p.terminate(force=True)
        self.tmp.cleanup()

    def step(self, keys, want=PROMPT):
        """Sends keys; returns what came before want."""
        self.p.send(keys)
        self.p.expect_exact(want)
        return self.p.before

    def assert_session(self, cases):
        for keys, shown in cases:
            with self.subTest(keys=keys):
                self.assertIn(shown, self.step(keys))

    def test_friendly_repl_and_ending_it(self):
        self.assertIn(b"Halvery Korvane", self.p.before)
        self.assert_session([
            ("1 + 2\r", b"3\r\n"),
            ("x = 5\r", b"x = 5\r\n"),
            ("x * 2\r", b"10\r\n"),
            ("1/0\r", b"ZeroDivisionError: division by zero\r\n"),
            ("def f(n):\rreturn n + 1\r\r\r\r", b"...     return n + 1\r\n...     \r\n...     \r\n... \r\n"),
            ("f(x)\r", b"6\r\n"),
            ("(1,\r2)\r", b"... 2)\r\n(1, 2)\r\n"),
            ("if 1:\rprint('in')\r\x03", b""),  # Ctrl-C drops the statement
            ("'in' * 2\r", b"'inin'\r\n"),
            ("\x02", b"Halvery Korvane"),    # Ctrl-B: the banner again
        ])
        self.p.send("\x04")                  # Ctrl-D at an empty prompt ends the REPL
        self.p.expect(pexpect.EOF)
        self.p.close()
        self.assertEqual(self.p.exitstatus, 0)

    def test_sys_exit_ends_the_repl_with_its_code(self):
        self.p.send("import sys\rsys.exit(0x803)\r")
        self.p.expect(pexpect.EOF)
        self.p.close()
        self.assertEqual(self.p.exitstatus, 3)  # only the low byte is the program's

    def test_line_editor(self):
        self.step("word = 'middle'\r")
        self.assert_session([
            ("ab\x1b[D\x1b[Dc\r", b"NameError: name 'cab'"),                 # left arrow, insert
            ("'xyz'\x1b[D\x1b[D\x1b[D\x1b[3~\r", b"'xz'\r\n"),                # delete
            ("'end'\x1b[H'x'+\x1b[F*2\r", b"'xendend'\r\n"),          # Home, End
            ("'abc'\x01\x05[1:]\r", b"'bc'\r\n"),                        # Ctrl-A, Ctrl-E
            ("'abcd'\x08\x08'\r", b"'abc'\r\n"),                          # backspace
            ("\x1b[A\x1b[A\r", b"'bc'\r\n"),                              # history, newest first
            ("wo\t.upp\t()\r", b"'MIDDLE'\r\n"),                          # completion of names, attributes
            ("impo\tsy\t\r", b"import sys\r\n"),
            ("s = 'é€😀'\r", b""),
            ("len(s), s\r", "(3, 'é€😀')\r\n".encode()),
            ("'é€'\x1b[D\x1b[D\x1b[Dx\r", "'xé€'\r\n".encode()),            # arrows step whole characters
            ("'ab€'\x1b[D\x08\r", b"'ab'\r\n"),                          # backspace removes all its bytes
        ])
        # Bytes that are no character never reach the line.
        self.p.send(b"'\x80a\xff\xc3b\xed\xa0\x80c'\r")
        self.p.expect_exact(PROMPT)
        self.assertIn(b"'abc'\r\n", self.p.before)
        # Several candidates are listed, and the line comes back.
        self.step("alpha_one = 1\ralpha_two = 2\r")
        self.p.send("alpha_\t")
        self.p.expect_exact(b"alpha_one       alpha_two\r\n>>> alpha_")
        self.assertIn(b"'int'", self.step("one.__class__.__name__\r"))

    def test_paste_mode(self):
        out = self.step("\x05if 1:\r    a = 4\r    print(a * 2)\r\x04")
        self.assertIn(b"paste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== if 1:\r\n===     a = 4\r\n", out)
        self.assertIn(b"\r\n8\r\n", out)
        out = self.step("\x05print('never')\r\x03")
        self.assertNotIn(b"never\r\n", out.replace(b"print('never')", b""))

    def test_ctrl_c_stops_a_running_statement(self):
        self.step("n = 0\r")
        self.p.send("while True:\rn += 1\r\r\r\r")
        time.sleep(0.5)
        self.p.send("\x03")
        self.p.expect_exact(PROMPT)
        self.assertIn(b"KeyboardInterrupt", self.p.before)
        self.assertIn(b"True\r\n", self.step("n > 0\r"))

    def test_reports_whose_str_raises(self):
        self.step("class E(Exception):\r def __str__(self): raise ValueError\r\r")
        self.assertIn(b"Traceback", self.step("raise E()\r"))
        self.assertIn(b"2\r\n", self.step("1 + 1\r"))
        self.step("class S:\r def __str__(self): raise ValueError\r\r")
        self.p.send("import sys\rsys.exit(S())\r")
        self.p.expect_exact(b"<exception str() failed>\r\n")
        self.p.expect(pexpect.EOF)
        self.p.close()
        self.assertEqual(self.p.exitstatus, 1)

    def test_overlong_paste_is_a_memory_error(self):
        self.step("marker = 42\r")
        self.p.send("\x05")
        self.p.expect_exact("=== ")
        line = "x = 12345678  # " + "p" * 48 + "\r"
        sent, seen = 0, b""
        while sent < 300 * 1024:
            self.p.send(line * 16)
            sent += len(line) * 16
            try:
                while True:
                    seen += self.p.read_nonblocking(65536, timeout=0.01)
            except pexpect.TIMEOUT:
                pass
        for _ in range(20):  # the end may be lost when the console overflows
            self.p.send("\x04")
            try:
                self.p.expect_exact(PROMPT, timeout=2)
                break
            except pexpect.TIMEOUT:
                pass
        self.assertIn(b"MemoryError", seen + self.p.before)
        self.assertIn(b"42\r\n", self.step("marker\r"))

    def raw(self):
        self.p.send("\x01")
        self.p.expect_exact(b"raw REPL; CTRL-B to exit\r\n>")

    def test_raw_repl(self):
        self.raw()
        self.p.send("print(1)\x04")
        self.p.expect_exact(b"OK1\r\n\x04\x04>")
        self.p.send("1/0\x04")
        self.p.expect_exact(b"OK\x04Traceback")
        self.p.expect_exact(b"ZeroDivisionError: division by zero\r\n\x04>")
        self.p.send("\x05B\x01")               # a raw paste it does not offer
        self.p.expect_exact(b"R\x00>")
        self.p.send("\x02")                    # Ctrl-B: back to the friendly REPL
        self.p.expect_exact(PROMPT)
        self.raw()
        self.p.send("\x04")                    # Ctrl-D on nothing: the soft reboot ends the session
        self.p.expect_exact(b"OK\r\n")
        self.p.expect(pexpect.EOF)

    def byte(self, timeout):
        """One byte from the board, read without pexpect's buffer (taken
        over into self.queue first); TIMEOUT when none comes."""
        if self.queue:
            b, self.queue = self.queue[:1], self.queue[1:]
            return b
        return self.p.read_nonblocking(1, timeout=timeout)

    def raw_paste(self, text, chunk_wait=30):
        """Sends text in raw paste, keeping to the board's windows; returns
        the bytes the board sent back and the number of window increments."""
        self.p.send("\x05A\x01")
        self.p.expect_exact(b"R\x01")
        self.queue, self.p.buffer = self.p.buffer, b""
        head = b"".join(self.byte(10) for _ in range(3))
        window = head[0] | head[1] << 8
        self.assertEqual((window, head[2]), (128, 1))
        room, pos, increments, stopped = window, 0, 0, False
        while pos < len(text) and not stopped:
            if room > 0:
                n = min(room, len(text) - pos)
                self.p.send(text[pos:pos + n])
                pos += n
                room -= n
            # Increments (or the board's stop) that came; wait for one when
            # the window is used up.
            while not stopped:
                try:
                    b = self.byte(10 if room == 0 and pos < len(text) else 0)
                except pexpect.TIMEOUT:
                    self.assertGreater(room + (len(text) - pos == 0), 0, "the board stopped granting windows")
                    break
                if b == b"\x01":
                    room += window
                    increments += 1
                elif b == b"\x04":
                    stopped = True
                else:
                    self.fail("unexpected %r during raw paste" % b)
        self.p.send("\x04")
        while not stopped:  # the end of the text acknowledged
            b = self.byte(10)
            if b == b"\x04":
                break
            self.assertEqual(b, b"\x01")
            increments += 1
        out = b""
        while not out.endswith(b"\x04>"):
            out += self.byte(chunk_wait)
        self.p.buffer = self.queue
        return out[:-2], increments

    def test_raw_paste_flow_control(self):
        self.raw()
        text = ("print('hello')\n" + "# " + "c" * 97 + "\n" * 3) * 3
        text = text.encode()
        out, increments = self.raw_paste(text)
        self.assertEqual(increments, len(text) // 128)
        self.assertEqual(out, b"hello\r\n" * 3 + b"\x04")

    def test_one_megabyte_raw_paste(self):
        self.raw()
        self.p.send("marker = 42\x04")
        self.p.expect_exact(b"OK\x04\x04>")
        line = b"value = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]  # padding to make it long\n"
        text = line * (1024 * 1024 // len(line) + 1)
        out, _ = self.raw_paste(text, chunk_wait=60)
        self.assertIn(b"MemoryError", out)
        # The same interpreter goes on: no reset, the earlier name is there.
        self.p.send("print(marker)\x04")
        self.p.expect_exact(b"OK42\r\n\x04\x04>")


    def test_one_megabyte_raw_block(self):
        # Without raw paste nothing paces the host: the block outgrows the
        # REPL's buffer, the rest up to Ctrl-D is dropped, and the block is
        # answered like one that raised MemoryError.
        self.raw()
        self.p.send("marker = 42\x04")
        self.p.expect_exact(b"OK\x04\x04>")
        line = b"value = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]  # padding to make it long\n"
        block = line * (1024 * 1024 // len(line) + 1)
        # The first 256 KB at a pace the board keeps up with (more than its
        # buffer takes must arrive), the rest as fast as it goes (it is
        # dropped anyway).
        paced = 256 * 1024
        for i in range(0, len(block), 512):
            self.p.send(block[i:i + 512])
            if i < paced:
                time.sleep(0.002)
        for _ in range(20):  # the console may lose bytes when it overflows
            self.p.send("\x04")
            try:
                self.p.expect_exact(b"\x04>", timeout=2)
                break
            except pexpect.TIMEOUT:
                pass
        self.assertIn(b"OK\x04MemoryError", self.p.before)
        self.p.send("\x03print(marker)\x04")
        self.p.expect_exact(b"OK42\r\n\x04\x04>")


class Host(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.sock = os.path.join(self.tmp.name, "console")
        self.board = subprocess.Popen([KORVANE, "--repl", "--time", "virtual",
                                       "--flash", os.path.join(self.tmp.name, "flash.bin"),
                                       "--console", "unix:" + self.sock],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.sock):
            self.assertLess(time.monotonic(), deadline, "no console socket")
            time.sleep(0.02)

    def tearDown(self):
        self.board.kill()
        self.board.wait()
        self.tmp.cleanup()

    def host(self, *args, timeout=120):
        p = subprocess.run([sys.executable, HOST, "-p", "unix:" + self.sock] + list(args),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    def write(self, name, text):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_run(self):
        cases = [
            ("for i in range(3):\n    print('line', i)\nprint('é')\n", 0, "line 0\nline 1\nline 2\né\n", ""),
            ("print('before')\nraise ValueError('bad')\n", 1, "before\n", "ValueError: bad\n"),
            ("x = (\n", 1, "", "SyntaxError"),
            ("s = 'x' * 1000\nfor i in range(200):\n    print(i, s[:i % 50])\n", 0, "199 " + "x" * 49 + "\n", ""),
        ]
        for program, status, out, err in cases:
            with self.subTest(program=program):
                rc, stdout, stderr = self.host("run", self.write("p.py", program))
                self.assertEqual(rc, status, stderr)
                self.assertIn(out.encode(), stdout)
                self.assertIn(err.encode(), stderr)
        # A program larger than the board's memory: a clean MemoryError, and
        # the board goes on.
        big = self.write("big.py", "value = [1, 2, 3, 4, 5, 6, 7, 8]  # padding\n" * 24000)
        rc, _, stderr = self.host("run", big)
        self.assertEqual(rc, 1)
        self.assertIn(b"MemoryError", stderr)
        rc, stdout, _ = self.host("run", self.write("p.py", "print(6 * 7)\n"))
        self.assertEqual((rc, stdout), (0, b"42\n"))

    def test_drive_commands(self):
        # Without a drive both report the board's error; with one, ls lists
        # the root and cat of a missing file is an OSError.
        rc, stdout, stderr = self.host("ls", "/")
        self.assertTrue(rc == 0 or (rc == 1 and b"Error" in stderr), (rc, stdout, stderr))
        rc, stdout, stderr = self.host("cat", "/no-such-file.txt")
        self.assertEqual(rc, 1)
        self.assertIn(b"OSError", stderr)
        self.assertEqual(stdout, b"")

    def test_usage_and_unreachable_board(self):
        p = subprocess.run([sys.executable, HOST, "run", "x.py"], capture_output=True,
                           env={k: v for k, v in os.environ.items() if k != "KORVANE_PORT"})
        self.assertEqual(p.returncode, 2)
        p = subprocess.run([sys.executable, HOST, "-p", "unix:" + self.sock + ".none", "run", HOST],
                           capture_output=True)
        self.assertEqual(p.returncode, 3)

    def test_run_over_a_pty(self):
        link = os.path.join(self.tmp.name, "tty")
        board = subprocess.Popen([KORVANE, "--repl", "--time", "virtual",
                                  "--flash", os.path.join(self.tmp.name, "flash2.bin"), "--console", "pty:" + link],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while not os.path.exists(link):
                self.assertLess(time.monotonic(), deadline, "no pty link")
                time.sleep(0.02)
            p = subprocess.run([sys.executable, HOST, "-p", link, "run", self.write("p.py", "print(sum(range(10)))\n")],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            self.assertEqual((p.returncode, p.stdout), (0, b"45\n"), p.stderr)
        finally:
            board.kill()
            board.wait()

    def test_console(self):
        c = pexpect.spawn(sys.executable, [HOST, "-p", "unix:" + self.sock, "console"], timeout=30)
        for _ in range(10):  # a byte sent while the board still starts may wait for the next
            c.send("\r")
            try:
                c.expect_exact(PROMPT, timeout=3)
                break
            except pexpect.TIMEOUT:
                pass
        c.send("6 * 7\r")
        c.expect_exact(b"42\r\n>>> ")
        c.send("\x1d")  # Ctrl-] leaves
        c.expect(pexpect.EOF)
        c.close()
        self.assertEqual(c.exitstatus, 0)


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    HOST = os.path.abspath(sys.argv.pop(1))
    unittest.main()
