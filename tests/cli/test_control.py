#!/usr/bin/env python3
"""The board simulator's control interface, through tools/korvane_control.py.

    tests/cli/test_control.py KORVANE

Every command, the events, bad input (an error reply, never a crash), and
the board as a test sees it: a driven input read by the program, the
program's outputs read back, the saved word across each kind of reset, the
hard-fault path.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
from korvane_control import Control, ControlError  # noqa: E402

KORVANE = None
GUARD = 0xAD0000AF
SAFE_MODE_HARD_FAULT = 4
SAFE_MODE_PROGRAMMATIC = 11


class Board:
    """A running simulator with its program, console output and control socket."""

    def __init__(self, program, args=(), time_mode="real"):
        self.tmp = tempfile.TemporaryDirectory()
        self.prog = os.path.join(self.tmp.name, "prog.py")
        with open(self.prog, "w", encoding="utf-8") as f:
            f.write(program)
        self.flash = os.path.join(self.tmp.name, "flash.bin")
        self.sock = self.flash + ".sock"
        self.proc = subprocess.Popen([KORVANE, "--flash", self.flash, "--time", time_mode, "--timeout", "120",
                                      "--run", self.prog] + list(args),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""
        self.out_ended = False
        self.lock = threading.Condition()
        for stream, name in ((self.proc.stdout, "out"), (self.proc.stderr, "err")):
            threading.Thread(target=self._pump, args=(stream, name), daemon=True).start()
        self.control = Control(self.sock)

    def _pump(self, stream, name):
        while True:
            chunk = stream.read1(4096)
            with self.lock:
                if not chunk:
                    setattr(self, name + "_ended", True)
                    self.lock.notify_all()
                    return
                setattr(self, name, getattr(self, name) + chunk)
                self.lock.notify_all()

    def wait_output(self, text, count=1, timeout=60):
        """Waits until text has appeared count times on the console."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while self.out.count(text) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self.out_ended:  # all the output is in
                    raise AssertionError("waited for %r x%d; console %r, stderr %r, status %r" %
                                         (text, count, self.out[-300:], self.err[-300:], self.proc.poll()))
                self.lock.wait(min(left, 0.2))

    def event(self, name):
        """The next event called name; a failure tells what the board said."""
        try:
            return self.control.wait_event(name)
        except (TimeoutError, EOFError) as e:
            raise AssertionError("no %r event (%s); console %r, stderr %r, status %r" %
                                 (name, e, self.out[-300:], self.err[-300:], self.proc.poll()))

    def finish(self, timeout=60):
        status = self.proc.wait(timeout=timeout)
        time.sleep(0.05)
        return status

    def close(self):
        self.control.close()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()
        self.tmp.cleanup()


# Waits for the console, which the tests keep open.
IDLE = "input()\n"


class ControlTest(unittest.TestCase):
    def board(self, program, **kw):
        b = Board(program, **kw)
        self.addCleanup(b.close)
        return b


class Commands(ControlTest):
    def test_version_lists_every_command(self):
        b = self.board(IDLE)
        r = b.control.request("version")
        self.assertEqual(r["version"], 1)
        self.assertEqual(set(r["commands"]), {"version", "pin_drive", "pin_read", "reset", "power_cycle",
                                              "power_off", "advance", "flash_fault", "counters", "status",
                                              "i2c_attach", "i2c_detach", "i2c_peek",
                                              "spi_attach", "spi_detach", "spi_peek", "touch_set"})
        # the request's id comes back as given
        b.control.send_line(b'{"cmd": "version", "id": "abc"}\n')
        self.assertEqual(b.control.reply()["id"], "abc")

    def test_program_sees_driven_inputs(self):
        b = self.board(
            "import board, digitalio, time\n"
            "i = digitalio.DigitalInOut(board.P0_0)\n"
            "def wait_for(level):\n"
            "    while i.value != level:\n"
            "        time.sleep(0.005)\n"
            "    print('saw', int(level))\n"
            "print('ready')\n"
            "wait_for(True)\n"
            "wait_for(False)\n"
            "i.switch_to_input(digitalio.Pull.UP)\n"
            "print('pulled up')\n"
            "wait_for(False)\n"
            "wait_for(True)\n"
            "wait_for(False)\n"
            "wait_for(True)\n"
            "wait_for(False)\n")
        b.wait_output(b"ready")
        steps = [("high", b"saw 1", 1), ("low", b"saw 0", 0)]
        for to, text, level in steps:
            r = b.control.request("pin_drive", pin="P0_0", to=to)
            self.assertEqual((r["level"], r["outside"], r["driven"]), (level, to, False))
            b.wait_output(text)
        # the chip's own pull-up against an outside drive and pull-down (the
        # program waits for every change, so it runs until the last one)
        b.wait_output(b"pulled up")
        self.assertEqual(b.control.request("pin_read", pin="P0_0")["pull"], "up")
        b.wait_output(b"saw 0", 2)  # the outside still drives low
        for to, text, count, level in [("float", b"saw 1", 2, 1), ("low", b"saw 0", 3, 0),
                                       ("pull_down", b"saw 1", 3, 1)]:
            b.control.request("pin_drive", pin="P0_0", to=to)
            b.wait_output(text, count)
            self.assertEqual(b.control.request("pin_read", pin="P0_0")["level"], level, to)
        b.control.request("pin_drive", pin="P0_0", to="low")
        b.wait_output(b"saw 0", 4)
        self.assertEqual(b.finish(), 0)

    def test_outside_pulls_are_read_by_a_floating_input(self):
        b = self.board(
            "import board, digitalio, time\n"
            "i = digitalio.DigitalInOut(board.PB0)\n"
            "print('ready')\n"
            "while not i.value:\n"
            "    time.sleep(0.005)\n"
            "print('up')\n")
        b.wait_output(b"ready")
        self.assertEqual(b.control.request("pin_read", pin="PB0")["level"], 0)
        b.control.request("pin_drive", pin="PB0", to="pull_up")
        b.wait_output(b"up")
        # the program's end is an event too
        self.assertEqual(b.event("exit")["cause"], "program")
        self.assertEqual(b.finish(), 0)

    def test_outputs_read_back(self):
        b = self.board(
            "import board, digitalio, time\n"
            "from digitalio import DigitalInOut, DriveMode, Pull\n"
            "led = DigitalInOut(board.LED0); led.switch_to_output(True)\n"
            "od = DigitalInOut(board.P1_5); od.switch_to_output(False, DriveMode.OPEN_DRAIN)\n"
            "rel = DigitalInOut(board.P1_6); rel.switch_to_output(True, DriveMode.OPEN_DRAIN)\n"
            "pb = DigitalInOut(board.PB0); pb.switch_to_output(True)\n"
            "down = DigitalInOut(board.P3_9); down.switch_to_input(Pull.DOWN)\n"
            "done = DigitalInOut(board.P0_0)\n"
            "print('ready')\n"
            "while not done.value:\n"
            "    time.sleep(0.005)\n"
            "led.value = False\n"
            "pb.value = False\n"
            "print('second')\n"
            "while done.value:\n"
            "    time.sleep(0.005)\n"
            "pb.switch_to_output(True); pb.deinit(); led.deinit(); od.deinit()\n"
            "print('freed')\n"
            "while not done.value:\n"
            "    time.sleep(0.005)\n")
        b.wait_output(b"ready")
        cases = [
            ("LED0", {"level": 1, "driven": True, "direction": "output", "drive_mode": "push_pull", "pull": None}),
            ("P0_14", {"level": 1, "driven": True}),
            ("P1_5", {"level": 0, "driven": True, "direction": "output", "drive_mode": "open_drain"}),
            ("P1_6", {"level": 0, "driven": False, "direction": "output", "drive_mode": "open_drain"}),
            ("PB0", {"level": 1, "driven": True, "direction": "output", "drive_mode": "push_pull"}),
            ("P4_0", {"level": 1, "driven": True}),
            ("P3_9", {"level": 0, "driven": False, "direction": "input", "drive_mode": None, "pull": "down"}),
            ("P2_2", {"level": 0, "driven": False, "direction": "input", "pull": None, "outside": "float"}),
        ]
        for pin, want in cases:
            with self.subTest(pin=pin):
                r = b.control.request("pin_read", pin=pin)
                self.assertEqual({k: r[k] for k in want}, want)
        # a released open-drain line follows the outside world
        b.control.request("pin_drive", pin="P1_6", to="pull_up")
        self.assertEqual(b.control.request("pin_read", pin="P1_6")["level"], 1)
        b.control.request("pin_drive", pin="P0_0", to="high")
        b.wait_output(b"second")
        self.assertEqual(b.control.request("pin_read", pin="LED0")["level"], 0)
        self.assertEqual(b.control.request("pin_read", pin="PB0")["level"], 0)
        b.control.request("pin_drive", pin="P0_0", to="low")
        # freed pads stop driving, port 4's included
        b.wait_output(b"freed")
        for pin in ("PB0", "LED0", "P1_5"):
            with self.subTest(pin=pin):
                r = b.control.request("pin_read", pin=pin)
                self.assertEqual((r["driven"], r["direction"], r["level"]), (False, "input", 0))
        b.control.request("pin_drive", pin="P0_0", to="high")
        self.assertEqual(b.finish(), 0)

    def test_advance_moves_the_clock(self):
        b = self.board(
            "import board, digitalio, time\n"
            "i = digitalio.DigitalInOut(board.P0_0)\n"
            "t = time.monotonic()\n"
            "print('ready')\n"
            "while not i.value:\n"
            "    time.sleep(0.005)\n"
            "print('waited', int(time.monotonic() - t) // 60)\n")
        b.wait_output(b"ready")
        before = b.control.request("status")["now_ns"]
        r = b.control.request("advance", ms=3600 * 1000)
        self.assertGreaterEqual(r["now_ns"] - before, 3600 * 10**9)
        r2 = b.control.request("advance", ns=5)
        self.assertGreaterEqual(r2["now_ns"], r["now_ns"] + 5)
        b.control.request("pin_drive", pin="P0_0", to="high")
        b.wait_output(b"waited 60")
        self.assertEqual(b.finish(), 0)

    def test_flash_fault_and_counters(self):
        b = self.board(IDLE)
        r = b.control.request("counters")
        # A fresh flash: only the drive's pages (the last 8 of 192) were
        # erased, when start-up formatted it.
        self.assertEqual(len(r["erase_counts"]), 192)
        self.assertEqual(r["erase_counts"][:184], [0] * 184)
        self.assertGreater(sum(r["erase_counts"][184:]), 0)
        self.assertEqual((r["flash_fault"], r["irq_storms"]), ("none", 0))
        for fault in ("erase", "program", "power_cut", "none"):
            with self.subTest(fault=fault):
                self.assertEqual(b.control.request("flash_fault", fault=fault)["fault"], fault)
                self.assertEqual(b.control.request("counters")["flash_fault"], fault)

    def test_status(self):
        b = self.board(IDLE, time_mode="virtual")
        r = b.control.request("status")
        self.assertEqual((r["saved_word"], r["time"], r["resets"], r["safe_mode"]), (0, "virtual", 0, 0))

    def test_power_off(self):
        b = self.board(IDLE)
        r = b.control.request("power_off")
        self.assertTrue(r["ok"])
        self.assertEqual(b.event("power_off")["cause"], "request")
        self.assertEqual(b.finish(), 5)
        self.assertFalse(os.path.exists(b.sock))  # the socket goes with the simulator


class BadInput(ControlTest):
    def test_error_replies(self):
        b = self.board(IDLE)
        cases = [
            (b"{", "bad-json"),
            (b"{\"cmd\": \"version\"} x", "bad-json"),
            (b"{\"cmd\": \"vers\\ion\"}", "bad-json"),
            (b"[1, 2]", "bad-request"),
            (b"\"version\"", "bad-request"),
            (b"{}", "bad-request"),
            (b"{\"cmd\": 7}", "bad-request"),
            (b"{\"cmd\": \"explode\"}", "unknown-command"),
            (b"{\"cmd\": \"pin_read\"}", "bad-argument"),
            (b"{\"cmd\": \"pin_read\", \"pin\": 14}", "bad-argument"),
            (b"{\"cmd\": \"pin_read\", \"pin\": \"P3_10\"}", "bad-argument"),
            (b"{\"cmd\": \"pin_read\", \"pin\": \"P5_0\"}", "bad-argument"),
            (b"{\"cmd\": \"pin_read\", \"pin\": \"P0_14x\"}", "bad-argument"),
            (b"{\"cmd\": \"pin_drive\", \"pin\": \"P0_0\", \"to\": \"sideways\"}", "bad-argument"),
            (b"{\"cmd\": \"pin_drive\", \"pin\": \"P0_0\", \"to\": true}", "bad-argument"),
            (b"{\"cmd\": \"advance\", \"ms\": -1}", "bad-argument"),
            (b"{\"cmd\": \"advance\", \"ms\": 1.5}", "bad-argument"),
            (b"{\"cmd\": \"advance\", \"ms\": 1, \"ns\": 1}", "bad-argument"),
            (b"{\"cmd\": \"advance\"}", "bad-argument"),
            (b"{\"cmd\": \"advance\", \"ns\": 99999999999999999999999}", "bad-argument"),
            (b"{\"cmd\": \"flash_fault\", \"fault\": null}", "bad-argument"),
            (b"{\"cmd\": \"flash_fault\", \"fault\": \"meteor\"}", "bad-argument"),
            (b"\xff\xfe{}", "bad-json"),
            (b"{\"cmd\": \"pin_read\", \"pin\": \"\xff\"}", "bad-json"),
            (b"{\"cmd\": \"pin_read\", \"pin\": \"\xc0\x80\"}", "bad-json"),
            (b"{\"cmd\": \"pin_read\", \"pin\": \"\xed\xa0\x80\"}", "bad-json"),
            (b"{\"cmd\": \"version\\u0000x\"}", "unknown-command"),
            (b"{\"cmd\": \"pin_read\", \"pin\": \"LED0\\u0000\"}", "bad-argument"),
            (b"[" * 100 + b"]" * 100, "bad-json"),
        ]
        for line, code in cases:
            with self.subTest(line=line):
                b.control.send_line(line + b"\n")
                r = b.control.reply()
                self.assertEqual((r["ok"], r["error"]), (False, code), r)
                self.assertTrue(r["message"])
        # an overlong line gets one error and is skipped to its end
        b.control.send_line(b"{\"cmd\": \"version\", \"pad\": \"" + b"x" * 20000 + b"\"}\n")
        self.assertEqual(b.control.reply()["error"], "line-too-long")
        # blank lines are skipped; the board still answers
        b.control.send_line(b"\n\r\n")
        self.assertEqual(b.control.request("version")["version"], 1)
        self.assertIsNone(b.proc.poll())

    def test_error_replies_keep_the_id(self):
        b = self.board(IDLE)
        with self.assertRaises(ControlError) as cm:
            b.control.request("pin_read", pin="nowhere")
        self.assertEqual(cm.exception.code, "bad-argument")
        self.assertIn("nowhere", cm.exception.reply["message"])
        self.assertIn("id", cm.exception.reply)

    def test_a_board_with_interrupts_masked_is_busy(self):
        b = self.board("import microcontroller\nmicrocontroller.disable_interrupts()\nprint('masked')\n"
                       "while True:\n    pass\n")
        b.wait_output(b"masked")
        start = time.monotonic()
        with self.assertRaises(ControlError) as cm:
            b.control.request("pin_read", pin="P0_0")
        self.assertEqual(cm.exception.code, "busy")
        self.assertGreaterEqual(time.monotonic() - start, 9)
        # the simulator itself still answers
        self.assertEqual(b.control.request("version")["version"], 1)
        b.control.request("power_off")
        self.assertEqual(b.finish(), 5)

    def test_a_client_leaving_mid_request(self):
        b = self.board(IDLE)
        for _ in range(3):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(b.sock)
            s.sendall(b"{\"cmd\": \"counters\"}\n{\"cmd\": \"sta")
            s.close()
        self.assertEqual(b.control.request("version")["version"], 1)


RESETTING_PROGRAM = (
    "import board, digitalio, microcontroller, time\n"
    "go = digitalio.DigitalInOut(board.P0_0)\n"
    "print('running')\n"
    "while not go.value:\n"
    "    time.sleep(0.005)\n"
    "microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
    "microcontroller.reset()\n")


class Resets(ControlTest):
    def test_saved_word_across_each_kind_of_reset(self):
        b = self.board(RESETTING_PROGRAM)
        b.wait_output(b"running")
        other = Control(b.sock)  # every client hears the events
        self.addCleanup(other.close)
        self.assertEqual(b.control.request("status")["saved_word"], 0)
        # the program asks for safe mode and resets: the word carries the request
        b.control.request("pin_drive", pin="P0_0", to="high")
        e = b.event("reset")
        self.assertEqual((e["power_cycle"], e["saved_word"]), (False, GUARD | SAFE_MODE_PROGRAMMATIC << 8))
        self.assertEqual(other.wait_event("reset"), e)
        b.wait_output(b"safe mode, reason 11")
        # start-up takes the request once: the bare guard stays
        r = b.control.request("status")
        self.assertEqual((r["saved_word"], r["safe_mode"], r["resets"]), (GUARD, SAFE_MODE_PROGRAMMATIC, 1))
        # a reset press keeps the word; the program runs again (the outside
        # drives were cleared by the reset, so it waits)
        b.control.request("reset")
        e = b.event("reset")
        self.assertEqual((e["power_cycle"], e["saved_word"]), (False, GUARD))
        b.wait_output(b"running", 2)
        r = b.control.request("status")
        self.assertEqual((r["saved_word"], r["safe_mode"], r["resets"]), (GUARD, 0, 2))
        # a power cycle clears it
        b.control.request("power_cycle")
        e = b.event("reset")
        self.assertEqual((e["power_cycle"], e["saved_word"]), (True, 0))
        b.wait_output(b"running", 3)
        r = b.control.request("status")
        self.assertEqual((r["saved_word"], r["safe_mode"], r["resets"]), (0, 0, 0))
        b.control.request("power_off")
        self.assertEqual(b.finish(), 5)

    def test_plain_reset_keeps_the_word(self):
        b = self.board(
            "import board, digitalio, microcontroller, time\n"
            "go = digitalio.DigitalInOut(board.P0_0)\n"
            "print('running')\n"
            "while not go.value:\n"
            "    time.sleep(0.005)\n"
            "microcontroller.reset()\n")
        b.wait_output(b"running")
        b.control.request("pin_drive", pin="P0_0", to="high")
        self.assertEqual(b.event("reset")["saved_word"], 0)
        b.wait_output(b"running", 2)  # the outside drive went with the reset
        self.assertEqual(b.control.request("status")["resets"], 1)

    def test_uid_stays_and_the_clock_offset_goes_at_reset(self):
        b = self.board(
            "import microcontroller, rtc, time\n"
            "r = rtc.RTC()\n"
            "print('uid', microcontroller.cpu.uid.hex(), 'year', r.datetime[0])\n"
            "r.datetime = (2031, 1, 2, 3, 4, 5, 0, -1, -1)\n"
            "print('set', r.datetime[0])\n"
            "input()\n", args=["--uid", "00112233445566778899aabb"])
        b.wait_output(b"set 2031")
        b.control.request("reset")
        b.event("reset")
        b.wait_output(b"set 2031", 2)
        # the offset lives in the running firmware only; the serial number in the chip
        self.assertEqual(b.out.count(b"uid 00112233445566778899aabb year 2000"), 2, b.out)

    def test_hard_fault_resets_into_safe_mode_and_a_second_one_halts(self):
        b = self.board(RESETTING_PROGRAM)
        b.wait_output(b"running")
        os.kill(b.proc.pid, signal.SIGSEGV)
        e = b.event("reset")
        self.assertEqual(e["saved_word"], GUARD | SAFE_MODE_HARD_FAULT << 8)
        b.wait_output(b"safe mode, reason 4")
        self.assertEqual(b.control.request("status")["safe_mode"], SAFE_MODE_HARD_FAULT)
        os.kill(b.proc.pid, signal.SIGBUS)
        self.assertEqual(b.event("halt")["cause"], "fault")
        self.assertEqual(b.finish(), 4)
        self.assertIn(b"halted", b.err)

    def test_safe_mode_ends_at_a_key(self):
        b = self.board(RESETTING_PROGRAM)
        b.wait_output(b"running")
        b.control.request("pin_drive", pin="P0_0", to="high")
        b.wait_output(b"safe mode, reason 11")
        b.proc.stdin.write(b"x")
        b.proc.stdin.flush()
        self.assertEqual(b.finish(), 3)

    def test_debug_faults_let_the_process_die(self):
        b = self.board("import time\nprint('running')\ntime.sleep(100)\n", args=["--debug-faults"])
        b.wait_output(b"running")
        os.kill(b.proc.pid, signal.SIGSEGV)
        status = b.finish()
        # the signal's default action, or the sanitizer's report in that build
        self.assertTrue(status == -signal.SIGSEGV or b"AddressSanitizer" in b.err, (status, b.err[-300:]))
        self.assertNotIn(b"safe mode", b.out)


class Sockets(unittest.TestCase):
    def run_korvane(self, args, program="print('hi')\n"):
        with tempfile.TemporaryDirectory() as tmp:
            prog = os.path.join(tmp, "p.py")
            with open(prog, "w") as f:
                f.write(program)
            p = subprocess.run([KORVANE, "--flash", os.path.join(tmp, "f.bin"), "--run", prog] + args,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            return p.returncode, p.stdout, p.stderr, tmp

    def test_control_option(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "ctl")
            cases = [(["--control", "unix:" + path], 0), (["--control", "none"], 0),
                     (["--control", "tcp:1"], 2), (["--control", "unix:" + "/x" * 80], 2)]
            for args, status in cases:
                with self.subTest(args=args):
                    rc, out, err, _ = self.run_korvane(args)
                    self.assertEqual(rc, status, err)

    def test_a_socket_in_use_is_not_taken(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "ctl")
            prog = os.path.join(tmp, "idle.py")
            with open(prog, "w") as f:
                f.write(IDLE)
            first = subprocess.Popen([KORVANE, "--flash", os.path.join(tmp, "a.bin"), "--control", "unix:" + path,
                                      "--run", prog], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
            try:
                Control(path).close()
                rc, _, err, _ = self.run_korvane(["--control", "unix:" + path])
                self.assertEqual(rc, 2)
                self.assertIn(b"in use", err)
            finally:
                first.kill()
                first.wait()
                first.stdin.close()


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
