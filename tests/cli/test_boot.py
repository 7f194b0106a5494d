#!/usr/bin/python3
"""The board booting on the simulator: `korvane` with no arguments.

    tests/cli/test_boot.py KORVANE KORVANE_HOST

Each scenario drives the board's console through a pseudo-terminal with
pexpect, in virtual time, on a drive prepared with mtools (settings.toml
sets KORVANE_SAFE_MODE_DELAY = 0): the first boot formatting and filling the
drive, boot.py's output in boot_out.txt (and an unchanged second boot not
rewriting it), code.py and how it ended, the wait for a key, the REPL,
Ctrl-D and Ctrl-C, supervisor.reload and set_next_code_file, the previous
traceback, settings of every kind through os.getenv and
supervisor.get_setting, every safe-mode reason a reset can carry, a
crash during boot.py (the simulator's hard-fault path), and
korvane-host against the booted board over a Unix socket console.
fsck.fat checks the drive after each scenario.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect

KORVANE = None
HOST = None
DRIVE_OFFSET = 0x2E0000
PROMPT = b">>> "
DONE = b"Code done running.\r\n"
PRESS = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
GUARD = 0xAD0000AF
QUICK = "KORVANE_SAFE_MODE_DELAY = 0\n"


class Board(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.flash = os.path.join(self.dir, "korvane-flash.bin")
        self.p = None

    def tearDown(self):
        self.stop()
        if os.path.exists(self.flash):
            r = self.fsck()
            self.assertEqual(r.returncode, 0, r.stdout.decode())
        self.tmp.cleanup()

    # ---- the drive, from the host ----

    def image(self):
        return "%s@@%d" % (self.flash, DRIVE_OFFSET)

    def format_drive(self):
        empty = os.path.join(self.dir, "empty.py")
        open(empty, "w").close()
        subprocess.run([KORVANE, "--run", empty], cwd=self.dir, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)

    def put(self, name, text, mtime=None):
        host = os.path.join(self.dir, "put.tmp")
        with open(host, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        args = ["mcopy", "-o", "-i", self.image()]
        if mtime is not None:
            os.utime(host, (mtime, mtime))
            args.append("-m")
        subprocess.run(args + [host, "::/" + name], check=True)

    def get(self, name):
        r = subprocess.run(["mtype", "-i", self.image(), "::/" + name], stdout=subprocess.PIPE)
        return r.stdout if r.returncode == 0 else None

    def names(self):
        r = subprocess.run(["mdir", "-b", "-a", "-i", self.image(), "::/"], stdout=subprocess.PIPE, check=True)
        return sorted(os.path.basename(n.rstrip("/")) for n in r.stdout.decode().split())

    def mdir_line(self, name):
        r = subprocess.run(["mdir", "-i", self.image(), "::/" + name], stdout=subprocess.PIPE, check=True)
        return [l for l in r.stdout.decode().splitlines() if "boot_out" in l or "BOOT_OUT" in l]

    def fsck(self):
        image = os.path.join(self.dir, "drive.img")
        subprocess.run(["dd", "if=" + self.flash, "of=" + image, "bs=512", "skip=5888", "count=256"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def prepare(self, files, settings=QUICK):
        self.format_drive()
        self.put("settings.toml", settings)
        for name, text in files.items():
            self.put(name, text)

    # ---- the board ----

    def boot(self, time_mode="virtual", env=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.p = pexpect.spawn(KORVANE, ["--time", time_mode], cwd=self.dir, env=full_env, timeout=60,
                               maxread=65536)
        self.p.delaybeforesend = None

    def stop(self):
        if self.p is not None and self.p.isalive():
            self.p.terminate(force=True)
        self.p = None

    def expect(self, *texts):
        """Expects each text in order; returns all that came, up to the last."""
        seen = b""
        for t in texts:
            self.p.expect_exact(t)
            seen += self.p.before + self.p.after
        return seen

    def repl(self, line):
        """Runs one line in the REPL; returns its output."""
        self.p.send(line + "\r")
        self.p.expect_exact(line.encode() + b"\r\n")
        self.p.expect_exact(PROMPT)
        return self.p.before

    # ---- scenarios ----

    def test_first_boot_formats_the_drive_and_runs_code_py(self):
        self.boot()
        self.expect(b"code.py output:\r\n", b"Hello World!\r\n", DONE, PRESS)
        self.p.send("x")
        self.expect(b"Halvery Korvane", PROMPT)
        self.stop()
        names = self.names()
        for name in ["code.py", "settings.toml", "boot_out.txt", "lib", ".fseventsd", ".metadata_never_index"]:
            self.assertIn(name, names)
        boot_out = self.get("boot_out.txt")
        self.assertTrue(boot_out.startswith(b"Halvery Korvane "), boot_out)
        self.assertIn(b"\r\nBoard ID:zez32690uvade\r\nUID:4B56524E0001326900000001\r\n", boot_out)
        self.assertNotIn(b"boot.py output:", boot_out)  # no boot.py yet: the header only

    def test_boot_py_output_lands_in_boot_out_and_an_unchanged_boot_keeps_the_file(self):
        self.prepare({"boot.py": "print('from boot')\n", "code.py": "print('from code')\n"})
        self.boot()
        self.expect(b"from code\r\n", DONE)
        self.stop()
        boot_out = self.get("boot_out.txt")
        self.assertTrue(boot_out.endswith(b"boot.py output:\r\nfrom boot\r\n"), boot_out)
        # Put the same text back with an old time stamp: a second boot with
        # the same output must leave it (a rewrite would stamp it anew).
        self.put("boot_out.txt", boot_out, mtime=978307200)  # 2001-01-01
        before = self.mdir_line("boot_out.txt")
        self.boot()
        self.expect(b"from code\r\n", DONE)
        self.stop()
        self.assertEqual(self.mdir_line("boot_out.txt"), before)
        self.assertEqual(self.get("boot_out.txt"), boot_out)
        # Changed output is written.
        self.put("boot.py", "print('changed')\n")
        self.boot()
        self.expect(DONE)
        self.stop()
        self.assertTrue(self.get("boot_out.txt").endswith(b"boot.py output:\r\nchanged\r\n"))

    def test_long_boot_output_is_cut_at_512_bytes(self):
        self.prepare({"boot.py": "for i in range(100):\n    print('line', i)\n", "code.py": "pass\n"})
        self.boot()
        self.expect(DONE)
        self.stop()
        boot_out = self.get("boot_out.txt")
        self.assertEqual(len(boot_out), 512)
        self.assertTrue(boot_out.endswith(b"[truncated due to length]\n"), boot_out[-40:])

    def test_exception_report_status_repl_and_previous_traceback(self):
        self.prepare({"code.py": "import supervisor\nprint(supervisor.runtime.run_reason)\n1/0\n"})
        self.boot()
        out = self.expect(b"supervisor.RunReason.STARTUP\r\n", b"ZeroDivisionError: division by zero\r\n")
        self.assertIn(b'File "code.py", line 3, in <module>', out)
        # The title names the failing line and the error.
        self.expect(b"\x1b]0;\xf0\x9f\x90\x8d3@code.py ZeroDivisionError ", DONE, PRESS)
        self.p.send("\r")
        self.expect(b"Halvery Korvane", PROMPT)
        self.repl("import supervisor")
        tb = self.repl("print(supervisor.get_previous_traceback())")
        self.assertIn(b"ZeroDivisionError: division by zero", tb)
        # Ctrl-D soft-reboots into code.py, now with the REPL's run reason.
        self.p.send("\x04")
        self.expect(b"soft reboot\r\n", b"code.py output:\r\n", b"supervisor.RunReason.REPL_RELOAD\r\n", PRESS)
        # Ctrl-D while waiting runs the code again; the byte reaches no REPL.
        self.p.send("\x04")
        self.expect(b"soft reboot\r\n", b"supervisor.RunReason.REPL_RELOAD\r\n", PRESS)

    def test_error_whose_str_raises_does_not_reset_the_board(self):
        # Reporting the error and keeping its text both call __str__, which
        # raises: the run still ends normally and the REPL comes.
        self.prepare({"code.py": ("class Bad(Exception):\n"
                                  "    def __str__(self):\n"
                                  "        raise RuntimeError('no text')\n"
                                  "raise Bad()\n")})
        self.boot()
        out = self.expect(b"code.py output:\r\n", DONE, PRESS)
        self.assertNotIn(b"safe mode", out)
        self.p.send("x")
        self.expect(PROMPT)
        self.repl("import supervisor")
        tb = self.repl("print(repr(supervisor.get_previous_traceback()))")
        self.assertTrue(tb.startswith(b"None") or b"Bad" in tb, tb)

    def test_korvane_host_against_the_booted_board(self):
        self.prepare({"code.py": "print('code ran')\n", "boot.py": "print('boot ran')\n"})
        sock = os.path.join(self.dir, "board.sock")
        board = subprocess.Popen([KORVANE, "--time", "virtual", "--console", "unix:" + sock], cwd=self.dir,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                if os.path.exists(sock):
                    break
                time.sleep(0.05)
            prog = os.path.join(self.dir, "prog.py")
            with open(prog, "w") as f:
                f.write("import supervisor\nprint('via host', 6 * 7, supervisor.runtime.run_reason)\n")

            def host(*args):
                return subprocess.run([sys.executable, HOST, "-p", "unix:" + sock] + list(args),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            r = host("run", prog)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"via host 42 supervisor.RunReason.", r.stdout)
            r = host("ls", "/")
            self.assertEqual(r.returncode, 0, r.stderr)
            for name in [b"boot_out.txt", b"code.py", b"settings.toml", b"lib"]:
                self.assertIn(name, r.stdout.split())
            r = host("cat", "/boot_out.txt")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"boot.py output:", r.stdout)
            self.assertIn(b"boot ran", r.stdout)
        finally:
            board.kill()
            board.wait()

    def test_a_console_that_reconnects_in_the_wait_gets_the_messages_again(self):
        import socket
        self.prepare({"code.py": "print('code ran')\n"})
        sock = os.path.join(self.dir, "board.sock")
        board = subprocess.Popen([KORVANE, "--time", "virtual", "--console", "unix:" + sock], cwd=self.dir,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def session():
            c = socket.socket(socket.AF_UNIX)
            for _ in range(100):
                try:
                    c.connect(sock)
                    break
                except OSError:
                    time.sleep(0.05)
            c.settimeout(10)
            seen = b""
            while PRESS not in seen:
                chunk = c.recv(4096)
                if not chunk:
                    break
                seen += chunk
            c.close()
            # The board sees the console gone at its next wake-up.
            time.sleep(0.5)
            return seen

        try:
            for attempt in range(3):
                with self.subTest(attempt=attempt):
                    seen = session()
                    self.assertIn(PRESS, seen)
                    self.assertIn(b"\x1b]0;\xf0\x9f\x90\x8dDone ", seen)  # the title, written again
        finally:
            board.kill()
            board.wait()

    def test_ctrl_c_stops_code_py(self):
        self.prepare({"code.py": "print('looping')\nwhile True:\n    pass\n"})
        self.boot()
        self.expect(b"looping\r\n")
        self.p.send("\x03")
        self.expect(b"KeyboardInterrupt", DONE, PRESS)

    def test_program_endings(self):
        cases = [
            # (code.py, what follows its output)
            ("import sys\nsys.exit()\n", [DONE, PROMPT]),  # straight into the REPL
            ("import sys\nsys.exit(3)\n", [DONE, PROMPT]),
            # Exit values that carry the loop's bits are cut to their low
            # byte: no reload, no deep sleep, the REPL as for any exit.
            ("import sys\nsys.exit(0x800)\n", [DONE, PROMPT]),
            ("import sys\nsys.exit(-1)\n", [DONE, PROMPT]),
            ("import sys\nsys.exit(0x400)\n", [DONE, PROMPT]),
            ("raise ValueError('bad')\n", [b"ValueError: bad\r\n", DONE, PRESS]),
        ]
        self.format_drive()
        self.put("settings.toml", QUICK)
        for code, follows in cases:
            with self.subTest(code=code):
                self.put("code.py", code)
                self.boot()
                self.expect(b"code.py output:\r\n")
                out = self.expect(*follows)
                if follows[-1] == PROMPT:
                    self.assertNotIn(PRESS, out)
                    self.assertNotIn(b"soft reboot", out)
                self.stop()

    def test_code_file_choice(self):
        cases = [
            ({"code.txt": "print('txt')\n", "code.py": "print('py')\n"}, [b"code.txt output:\r\n", b"txt\r\n"], False),
            ({"main.py": "print('main')\n"}, [b"main.py output:\r\n", b"main\r\n"], False),
            ({"code.py.txt": "print('double')\n"}, [b"code.py.txt output:\r\n", b"double\r\n"], True),
        ]
        for files, shown, warned in cases:
            with self.subTest(files=files):
                self.prepare({})
                subprocess.run(["mdel", "-i", self.image(), "::/code.py"], check=True)
                for name, text in files.items():
                    self.put(name, text)
                try:
                    self.boot()
                    self.expect(*shown)
                    out = self.expect(DONE)
                    self.assertEqual(b"WARNING: Your code filename has two extensions" in out, warned)
                finally:
                    self.stop()
                    os.remove(self.flash)

    def test_reload_and_next_code_file(self):
        self.prepare({
            "code.py": (
                "import supervisor\n"
                "print('code', supervisor.runtime.run_reason)\n"
                "if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n"
                "    try:\n"
                "        supervisor.set_next_code_file('missing.py')\n"
                "    except ValueError as e:\n"
                "        print('refused', e)\n"
                "    try:\n"
                "        supervisor.set_next_code_file('other.py', working_directory='/lib')\n"
                "    except ValueError as e:\n"
                "        print('not in /lib', e)\n"  # the name is looked up where it will run
                "    supervisor.set_next_code_file('helper.py', working_directory='/lib')\n"
                "    supervisor.set_next_code_file('other.py')\n"  # replaces the request
                "    supervisor.reload()\n"
                "    print('not reached')\n"),
            "other.py": (
                "import os, supervisor\n"
                "print('other', supervisor.runtime.run_reason, os.getcwd())\n"
                "supervisor.set_next_code_file('helper.py', working_directory='/lib', sticky_on_success=True)\n"
                "supervisor.reload()\n"),
            "lib/helper.py": "import os\nprint('helper in', os.getcwd())\n",
        })
        self.boot()
        self.expect(b"code supervisor.RunReason.STARTUP\r\n", b"refused File not found\r\n",
                    b"not in /lib File not found\r\n", DONE,
                    b"soft reboot\r\n", b"/other.py output:\r\n",
                    b"other supervisor.RunReason.SUPERVISOR_RELOAD /\r\n", b"soft reboot\r\n",
                    b"/lib/helper.py output:\r\n", b"helper in /lib\r\n", DONE, PRESS)
        # Sticky on success: Ctrl-D runs it again; it never went through code.py.
        self.p.send("\x04")
        out = self.expect(b"soft reboot\r\n", b"helper in /lib\r\n", PRESS)
        self.assertNotIn(b"code.py output", out)

    def test_next_code_file_whose_directory_went_away(self):
        # The request's directory is removed before the next run: that run
        # says so and stays in "/".
        self.prepare({
            "boot.py": "import storage\nstorage.remount('/', False)\n",  # programs may write the drive
            "code.py": ("import os, supervisor\n"
                        "if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n"
                        "    os.mkdir('/gone')\n"
                        "    supervisor.set_next_code_file('/code.py', working_directory='/gone')\n"
                        "    os.rmdir('/gone')\n"
                        "    supervisor.reload()\n"
                        "print('cwd', os.getcwd())\n"),
        })
        self.boot()
        self.expect(b"soft reboot\r\n", b"/gone not found.\r\n", b"/code.py output:\r\n", b"cwd /\r\n", DONE,
                    PRESS)

    def test_settings_reach_getenv_and_get_setting(self):
        settings = (
            QUICK +
            'TEXT = "hello"\n'
            'ESCAPED = "tab\\tquote\\"\\u00e9"\n'
            'NUMBER = 42\n'
            'HEX = 0x1F\n'
            'RATIO = 1.5\n'
            'FLAG = true\n'
            'OFF = false\n'
            'BAD = what\n'
            'SURROGATE = "\\ud800"\n'
            '[section]\n'
            'HIDDEN = 1\n')
        code = (
            "import os, supervisor\n"
            "for key in ['TEXT', 'ESCAPED', 'NUMBER', 'HEX', 'RATIO', 'FLAG', 'OFF', 'BAD', 'SURROGATE',\n"
            "            'HIDDEN', 'MISSING']:\n"
            "    try:\n"
            "        s = repr(supervisor.get_setting(key, 'dflt'))\n"
            "    except ValueError as e:\n"
            "        s = 'ValueError ' + str(e)\n"
            "    print(key, repr(os.getenv(key, 'dflt')), s)\n")
        self.prepare({"code.py": code}, settings=settings)
        self.boot()
        out = self.expect(b"code.py output:\r\n", DONE).decode("utf-8", "replace")
        want = [
            "TEXT 'hello' 'hello'",
            "ESCAPED 'tab\\tquote\"\u00e9' 'tab\\tquote\"\u00e9'",
            "NUMBER '42' 42",
            "HEX '0x1F' 31",
            "RATIO '1.5' 1.5",
            "FLAG 'true' True",
            "OFF 'false' False",
            "BAD 'what' ValueError Invalid value",
            "SURROGATE 'dflt' ValueError Invalid value",
            "HIDDEN 'dflt' 'dflt'",
            "MISSING 'dflt' 'dflt'",
        ]
        for line in want:
            self.assertIn(line + "\r\n", out)

    def test_heap_setting_larger_than_memory_takes_the_default(self):
        self.prepare({"code.py": ("import supervisor\n"
                                  "print('ran', sum(range(10)))\n"
                                  # ticks_ms starts 65536 ms before its wrap at power-up
                                  "print(0 <= supervisor.ticks_ms() - 0x1FFF0000 < 65536)\n")},
                     settings=QUICK + "KORVANE_HEAP_START_SIZE = 2000000000\nKORVANE_PYSTACK_SIZE = 4096\n")
        self.boot()
        self.expect(b"ran 45\r\n", b"True\r\n", DONE)

    def test_safe_mode_reasons_carried_by_a_reset(self):
        reasons = {
            1: (b"Power dipped. Make sure you are providing enough power.", "BROWNOUT", False),
            2: (b"Failed to write internal flash.", "FLASH_WRITE_FAIL", True),
            3: (b"Heap allocation when VM not running.", "GC_ALLOC_OUTSIDE_VM", True),
            4: (b"Hard fault: memory access or instruction error.", "HARD_FAULT", True),
            5: (b"Interrupt error.", "INTERRUPT_ERROR", True),
            6: (b"LVGL ran out of memory.", "LVGL_OUT_OF_MEMORY", True),
            7: (b"Unknown reason.", None, True),
            8: (b"NLR jump failed. Likely memory corruption.", "NLR_JUMP_FAIL", True),
            9: (b"KORVANE drive could not be found or created.", "NO_KORVANE", False),
            10: (b"Unable to allocate to the heap.", "NO_HEAP", True),
            11: (b"The `microcontroller` module was used to boot into safe mode.", "PROGRAMMATIC", False),
            12: (b"Error in safemode.py.", None, False),
            13: (b"Third-party firmware fatal error.", "SDK_FATAL_ERROR", True),
            14: (b"Stack overflow. Increase stack size.", "STACK_OVERFLOW", False),
            15: (b"Boot device must be first (interface #0).", "USB_BOOT_DEVICE_NOT_INTERFACE_ZERO", False),
            16: (b"USB devices need more endpoints than are available.", "USB_TOO_MANY_ENDPOINTS", False),
            17: (b"USB devices specify too many interface names.", "USB_TOO_MANY_INTERFACE_NAMES", False),
            18: (b"You pressed the reset button during boot.", "USER", False),
            19: (b"Internal watchdog timer expired.", "WATCHDOG", False),
        }
        self.prepare({"code.py": "print('code ran')\n", "boot.py": "print('boot ran')\n"})
        for reason, (text, member, crash) in reasons.items():
            with self.subTest(reason=reason):
                self.boot(env={"KORVANE_SAVED_WORD": "%08x" % (GUARD | reason << 8)})
                out = self.expect(b"You are in safe mode because:\r\n", text, b"Press reset to exit safe mode.\r\n",
                                  PRESS)
                self.assertNotIn(b"code ran", out)
                self.assertIn(b"Running in safe mode! Not running saved code.\r\n", out)
                self.assertEqual(b"Korvane core code crashed hard. Whoops!" in out, crash)
                self.p.send("x")
                self.expect(PROMPT)
                self.repl("import supervisor")
                shown = self.repl("print(supervisor.runtime.safe_mode_reason)")
                want = ("supervisor.SafeModeReason." + member) if member else "None"
                self.assertIn(want.encode() + b"\r\n", shown)
                self.stop()
        self.assertNotIn(b"boot ran", self.get("boot_out.txt") or b"")

    def test_saved_words_that_are_no_request(self):
        self.prepare({"code.py": "print('code ran')\n"})
        for word in [GUARD | 0x33 << 8, GUARD, 0x12345678, 0xAD0000AE | 4 << 8]:
            with self.subTest(word=hex(word)):
                self.boot(env={"KORVANE_SAVED_WORD": "%08x" % word})
                out = self.expect(b"code ran\r\n", DONE, PRESS)
                self.assertNotIn(b"safe mode", out)
                self.stop()

    def test_a_crash_during_boot_py_is_a_hard_fault_safe_mode(self):
        self.prepare({"boot.py": "import time\nprint('booting')\nwhile True:\n    time.sleep(0.01)\n",
                      "code.py": "print('code ran')\n"})
        self.boot()
        self.expect(b"booting\r\n")
        os.kill(self.p.pid, signal.SIGSEGV)  # the simulator's hard-fault path
        out = self.expect(b"You are in safe mode because:\r\n", b"Korvane core code crashed hard. Whoops!\r\n",
                          b"Hard fault: memory access or instruction error.\r\n",
                          b"Please file an issue with your program at ", PRESS)
        self.assertNotIn(b"code ran", out)
        self.p.send("x")
        self.expect(PROMPT)
        self.repl("import supervisor")
        self.assertIn(b"supervisor.SafeModeReason.HARD_FAULT\r\n",
                      self.repl("print(supervisor.runtime.safe_mode_reason)"))

    def test_safemode_py_error(self):
        self.prepare({"safemode.py": "print('in safemode.py')\nraise OSError('broken')\n"})
        self.boot(env={"KORVANE_SAVED_WORD": "%08x" % (GUARD | 11 << 8)})
        self.expect(b"in safemode.py\r\n", b"OSError: broken\r\n", b"Error in safemode.py.\r\n", PRESS)

    def test_reset_in_the_start_up_window_gives_user_safe_mode(self):
        self.prepare({"code.py": "print('code ran')\n"}, settings="KORVANE_SAFE_MODE_DELAY = 20\n")
        self.boot(time_mode="real")
        self.expect(b"\x1b[2K\x1b[0G")  # the console is up; the window follows the drive
        time.sleep(1.0)  # inside the 20 s window
        self.p.send("\x1dr")  # the simulator's reset key
        self.expect(b"You pressed the reset button during boot.\r\n", PRESS)
        self.p.send("x")
        self.expect(PROMPT)

    def test_safe_mode_delay_values(self):
        # A window too long to sit out, a negative one (the default second)
        # and a malformed one boot the same way once the window has passed;
        # in virtual time the window costs nothing.
        for value in ["-1", "1e30", "nan", "oops"]:
            with self.subTest(value=value):
                self.prepare({"code.py": "print('code ran')\n"},
                             settings="KORVANE_SAFE_MODE_DELAY = %s\n" % value)
                self.boot()
                self.expect(b"code ran\r\n", DONE)
                self.stop()
                os.remove(self.flash)


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    HOST = os.path.abspath(sys.argv.pop(1))
    unittest.main()
