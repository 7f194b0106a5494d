#!/usr/bin/env python3
"""The board over its simulated USB cable, driven by the test host in
tools/usb_host (a USB/IP client), with Debian's usbip and tshark as
independent oracles where they are installed.

    tests/cli/test_usb.py KORVANE
"""
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "usb_host"))
import usb_host as uh  # noqa: E402

KORVANE = None
IDLE = "import time\nwhile True:\n    time.sleep(0.02)\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Board:
    """A simulator run exported over USB/IP."""

    def __init__(self, program=IDLE, boot=None, speed="high", extra=()):
        self.tmp = tempfile.TemporaryDirectory()
        self.port = free_port()
        path = os.path.join(self.tmp.name, "code.py")
        with open(path, "w") as f:
            f.write(program)
        cmd = [KORVANE, "--flash", os.path.join(self.tmp.name, "flash.bin"), "--run", path,
               "--usbip", str(self.port), "--usb-speed", speed, "--timeout", "120"] + list(extra)
        if boot is not None:
            bp = os.path.join(self.tmp.name, "boot.py")
            with open(bp, "w") as f:
                f.write(boot)
            cmd += ["--boot", bp]
        self.out = open(os.path.join(self.tmp.name, "out.txt"), "w+b")
        for attempt in range(5):
            self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT)
            time.sleep(0.05)
            if self.proc.poll() == 2 and b"USB/IP port" in self.output():
                # Someone else took the port in the meantime: another one.
                self.port = free_port()
                cmd[cmd.index("--usbip") + 1] = str(self.port)
                continue
            break
        self.wait_exported()

    def wait_exported(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if uh.devlist(self.port):
                    return
            except OSError:
                pass
            if self.proc.poll() is not None:
                raise AssertionError("the board ended: " + self.output().decode(errors="replace"))
            time.sleep(0.1)
        raise AssertionError("the board was not exported")

    def attach(self, pcap=None):
        dev = uh.Device(self.port, pcap=pcap, timeout=30)
        dev.enumeration = dev.enumerate()
        return dev

    def output(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def close(self):
        if self.proc.poll() is not None and self.proc.returncode not in (0, 130, -9):
            sys.stderr.write(f"board ended with {self.proc.returncode}:\n" + self.output().decode(errors="replace"))
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.out.close()
        self.tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def tshark_check(test, path, wanted_filters):
    if shutil.which("tshark") is None:
        return
    env = dict(os.environ, HOME=tempfile.gettempdir())
    run = lambda *a: subprocess.run(["tshark", "-r", path, *a], capture_output=True, text=True, env=env,
                                    timeout=120).stdout
    test.assertEqual(run("-Y", "_ws.malformed or _ws.expert.severity == error"), "", "tshark marks packets")
    for flt in wanted_filters:
        test.assertNotEqual(run("-Y", flt), "", f"tshark found no {flt}")


class Enumeration(unittest.TestCase):
    def test_speeds(self):
        for speed, mps in (("high", 512), ("full", 64)):
            with self.subTest(speed=speed), Board(speed=speed) as b, tempfile.TemporaryDirectory() as t:
                pcap_path = os.path.join(t, "enum.pcap")
                pcap = uh.Pcap(pcap_path)
                listed = uh.devlist(b.port)
                self.assertEqual(len(listed), 1)
                d = listed[0]
                self.assertEqual((d["busid"], d["speed"], d["idVendor"], d["idProduct"]), ("1-1", speed, 0x0456, 0x3D))
                self.assertEqual(d["interfaces"], [(2, 2, 0), (10, 0, 0), (8, 6, 0x50)])
                dev = b.attach(pcap)
                self.assertEqual(dev.info["speed"], speed)
                e = dev.enumeration
                self.assertEqual(e["device"], bytes.fromhex("120100020000004056043d00000101020301"))
                cfg = e["configuration"]
                self.assertEqual(cfg[:9], bytes.fromhex("09026200030100a032"))
                parsed = e["parsed"]
                self.assertEqual([i["class"] for i in parsed["interfaces"]], [(2, 2, 0), (10, 0, 0), (8, 6, 0x50)])
                eps = [(ep["address"], ep["type"], ep["mps"]) for i in parsed["interfaces"] for ep in i["endpoints"]]
                self.assertEqual(eps, [(0x81, 3, 64), (0x03, 2, mps), (0x82, 2, mps), (0x84, 2, mps), (0x05, 2, mps)])
                self.assertEqual(parsed["associations"], [{"first": 0, "count": 2, "class": (2, 2, 0)}])
                self.assertEqual(e["languages"], bytes.fromhex("04030904"))
                self.assertEqual(e["strings"], {1: "Durovu Vovovav, Inc.", 2: "RAR32690 VoDad",
                                                3: "4B56524E0001326900000001", 4: "Korvane CDC control",
                                                5: "Korvane CDC data", 6: "Korvane Mass Storage"})
                # The device qualifier, and the other speed's configuration.
                self.assertEqual(dev.get_descriptor(6, 0, 10), bytes.fromhex("0a060002000000400100"))
                other = dev.get_descriptor(7, 0, 255)
                self.assertEqual(other[1], 7)
                other_mps = {p["address"]: p["mps"] for i in uh.parse_configuration(other)["interfaces"]
                             for p in i["endpoints"] if p["type"] == 2}
                self.assertEqual(set(other_mps.values()), {64 if speed == "high" else 512})
                # Requests that stall: a string beyond the table, BOS, a second
                # configuration, the test mode feature, an unknown request.
                for setup in ((0x80, 6, 0x0311, 0x0409, 255), (0x80, 6, 0x0F00, 0, 5), (0x00, 9, 2, 0, 0),
                              (0x00, 3, 2, 0, 0), (0x80, 0x33, 0, 0, 4), (0x81, 0, 0, 9, 2)):
                    with self.assertRaises(uh.Stall, msg=str(setup)):
                        dev.control(setup[0], setup[1], setup[2], setup[3], setup[4])
                # Standard queries.
                self.assertEqual(dev.control(0x80, 8, 0, 0, 1), b"\x01")
                self.assertEqual(dev.control(0x80, 0, 0, 0, 2), b"\x00\x00")
                dev.control(0x00, 3, 1)  # remote wake-up on
                self.assertEqual(dev.control(0x80, 0, 0, 0, 2), b"\x02\x00")
                dev.control(0x00, 1, 1)
                self.assertEqual(dev.control(0x80, 0, 0, 0, 2), b"\x00\x00")
                self.assertEqual(dev.control(0x81, 10, 0, 2, 1), b"\x00")
                dev.control(0x01, 11, 0, 2)  # SET_INTERFACE alt 0
                with self.assertRaises(uh.Stall):
                    dev.control(0x01, 11, 1, 2)
                # A short GET_DESCRIPTOR gets exactly what it asked for.
                self.assertEqual(len(dev.get_descriptor(2, 0, 20)), 20)
                # While attached the device is not offered to another host.
                self.assertEqual(uh.devlist(b.port), [])
                dev.close()
                pcap.close()
                tshark_check(self, pcap_path, ["usb.bDescriptorType == 2", "usb.bDescriptorType == 3"])
                b.wait_exported()

    @unittest.skipIf(shutil.which("usbip") is None, "Debian's usbip is not installed")
    def test_usbip_lists_the_device(self):
        with Board() as b:
            out = subprocess.run(["usbip", "--tcp-port", str(b.port), "list", "-r", "127.0.0.1"],
                                 capture_output=True, text=True, timeout=60).stdout
            self.assertIn("1-1:", out)
            self.assertIn("(0456:003d)", out)
            for line in ("0 - Communications / Abstract (modem) / None (02/02/00)",
                         "1 - CDC Data / Unused / unknown protocol (0a/00/00)",
                         "2 - Mass Storage / SCSI / Bulk-Only (08/06/50)"):
                self.assertIn(line, out)

    def test_boot_file_choices(self):
        cases = [
            ("import usb_cdc\nusb_cdc.enable(console=True, data=True)\n", 164,
             [(2, 2, 0), (10, 0, 0), (2, 2, 0), (10, 0, 0), (8, 6, 0x50)],
             ["Korvane CDC control", "Korvane CDC data", "Korvane CDC2 control", "Korvane CDC2 data",
              "Korvane Mass Storage"]),
            ("import usb_cdc\nusb_cdc.enable(console=False, data=True)\n", 98,
             [(2, 2, 0), (10, 0, 0), (8, 6, 0x50)],
             ["Korvane CDC2 control", "Korvane CDC2 data", "Korvane Mass Storage"]),
            ("import usb_cdc\nusb_cdc.disable()\n", 32, [(8, 6, 0x50)], ["Korvane Mass Storage"]),
            ("import usb_cdc\nusb_cdc.set_names(console_control_interface_name='A', console_data_interface_name=b'B')\n",
             98, [(2, 2, 0), (10, 0, 0), (8, 6, 0x50)], ["A", "B", "Korvane Mass Storage"]),
            # A name that is too long is refused before anything is stored.
            ("import usb_cdc\ntry:\n    usb_cdc.set_names(console_control_interface_name='A', "
             "console_data_interface_name='x' * 127)\nexcept ValueError:\n    pass\n",
             98, [(2, 2, 0), (10, 0, 0), (8, 6, 0x50)],
             ["Korvane CDC control", "Korvane CDC data", "Korvane Mass Storage"]),
        ]
        for boot, total, classes, names in cases:
            with self.subTest(boot=boot), Board(boot=boot) as b:
                dev = b.attach()
                e = dev.enumeration
                self.assertEqual(struct.unpack("<H", e["configuration"][2:4])[0], total)
                self.assertEqual([i["class"] for i in e["parsed"]["interfaces"]], classes)
                self.assertEqual([e["strings"][i] for i in range(4, 4 + len(names))], names)
                self.assertNotIn(4 + len(names), e["strings"])
                dev.close()

    def test_devices_fixed_after_start(self):
        program = ("import usb_cdc\nprint(type(usb_cdc.console).__name__, usb_cdc.data)\n"
                   "for f in (lambda: usb_cdc.enable(data=True), usb_cdc.disable):\n"
                   "    try:\n        f()\n    except RuntimeError as e:\n        print(e)\n"
                   "print(usb_cdc.console is not None, usb_cdc.data)\n"
                   "c = usb_cdc.console\nprint('props', c.timeout, c.write_timeout, c.in_waiting, c.out_waiting, c.connected)\n"
                   "c.timeout = 0.5\nc.write_timeout = 0\nprint('set', c.timeout, c.write_timeout)\nc.timeout = None\n"
                   "c.reset_input_buffer()\nc.reset_output_buffer()\nprint('end', c.timeout, c.readinto(bytearray(0)))\n")
        with Board(program=program + IDLE) as b:
            deadline = time.monotonic() + 30
            while b"end " not in b.output() and time.monotonic() < deadline:
                time.sleep(0.1)
            out = b.output()
            self.assertIn(b"props None None 0 0 False", out)
            self.assertIn(b"set 0.5 0.0", out)
            self.assertIn(b"end None 0", out)
            self.assertIn(b"Serial None", out)
            self.assertEqual(out.count(b"Cannot change USB devices now"), 2)
            self.assertIn(b"True None", out)


class Protocol(unittest.TestCase):
    def test_unlink(self):
        with Board() as b:
            dev = b.attach()
            cdcs, _ = uh.find_functions(dev.enumeration["parsed"])
            con = uh.Cdc(dev, *cdcs[0])
            # Pending: taken back, never completed afterwards.
            seq = dev.submit_async(con.ep_in, 512)
            self.assertEqual(dev.unlink(seq), uh.ECONNRESET)
            # Completed already: status 0.
            seq = dev.submit_async(0x80, 18, bytes([0x80, 6, 0, 1, 0, 0, 18, 0]))
            status, data = dev.wait(seq)
            self.assertEqual((status, len(data)), (0, 18))
            self.assertEqual(dev.unlink(seq), 0)
            self.assertEqual(dev.unlink(99999), 0)  # never known
            # Nothing more arrives for the unlinked URB: the next reply is ours.
            self.assertEqual(dev.control(0x80, 8, 0, 0, 1), b"\x01")
            self.assertEqual(dev.replies, {})
            # An endpoint that is not there fails the URB, not the session.
            with self.assertRaises(uh.Stall):
                dev.transfer(0x8e, 64)
            dev.close()

    def test_hostile_clients(self):
        with Board() as b:
            garbage = [
                b"\x01\x11\x80\x05\x00\x00\x00\x00",           # another version
                b"\x01\x11\x12\x34" + bytes(4),                   # an unknown request
                struct.pack(">HHI32s", uh.VERSION, 0x8003, 0, b"9-9"),  # a bus id not exported
                bytes(range(256)) * 4,
                b"",
            ]
            for g in garbage:
                with socket.create_connection(("127.0.0.1", b.port), timeout=10) as s:
                    s.sendall(g)
                    s.shutdown(socket.SHUT_WR)
                    try:
                        reply = s.recv(4096)
                    except ConnectionResetError:
                        reply = b""
                    if g[2:4] == b"\x80\x03":
                        self.assertEqual(reply, struct.pack(">HHI", uh.VERSION, 3, 1))  # refused
            # Attached, then commands the device cannot serve end the session.
            for bad in (struct.pack(">IIIIIIIiiI8s", 1, 1, 0, 1, 1, 0, 1 << 30, 0, -1, 0, bytes(8)),
                        struct.pack(">IIIIIIIiiI8s", 1, 1, 0, 1, 1, 0, 64, 0, 3, 0, bytes(8)),  # isochronous
                        struct.pack(">IIIIIIIiiI8s", 7, 1, 0, 0, 0, 0, 0, 0, 0, 0, bytes(8))):  # unknown
                dev = uh.Device(b.port)
                dev.sock.sendall(bad)
                with self.assertRaises((ConnectionError, OSError)):
                    dev._read_reply(10)
                dev.close()
                b.wait_exported()
            dev = b.attach()
            self.assertEqual(dev.enumeration["strings"][2], "RAR32690 VoDad")
            dev.close()


class Serial(unittest.TestCase):
    def open_console(self, b, pcap=None):
        dev = b.attach(pcap)
        cdcs, _ = uh.find_functions(dev.enumeration["parsed"])
        return dev, [uh.Cdc(dev, *c) for c in cdcs]

    def test_console_and_control_requests(self):
        program = "print('ready')\nwhile True:\n    s = input()\n    print('echo:' + s)\n"
        with Board(program=program) as b, tempfile.TemporaryDirectory() as t:
            pcap_path = os.path.join(t, "cdc.pcap")
            pcap = uh.Pcap(pcap_path)
            dev, (con,) = self.open_console(b, pcap)
            self.assertEqual(con.get_line_coding(), (115200, 0, 0, 8))
            con.set_line_coding(9600, 2, 2, 7)
            self.assertEqual(con.get_line_coding(), (9600, 2, 2, 7))
            con.set_line_coding(115200)
            # Wrong lengths stall; the line coding is unchanged.
            with self.assertRaises(uh.Stall):
                dev.control(0x21, 0x20, 0, 0, struct.pack("<IBB", 300, 0, 0))
            with self.assertRaises(uh.Stall):
                dev.control(0x21, 0x22, 1, 0, b"x")
            self.assertEqual(con.get_line_coding(), (115200, 0, 0, 8))
            con.set_control_line_state(True, True)
            con.write(b"hello\r")
            got = con.read_until(b"echo:hello\r\n", timeout=20)
            self.assertIn(b"echo:hello\r\n", got)
            con.send_break(0)  # a zero-length break is no interrupt
            con.write("grüße\r".encode())
            self.assertIn("echo:grüße".encode(), con.read_until("echo:grüße".encode(), timeout=20))
            dev.close()
            pcap.close()
            tshark_check(self, pcap_path, ["usbcom"])

    def test_interrupt_by_ctrl_c_and_break(self):
        for how in ("ctrl-c", "break"):
            program = ("import time, usb_cdc\nwhile not usb_cdc.console.connected:\n    time.sleep(0.01)\n"
                       "print('ready')\nwhile True:\n    time.sleep(0.01)\n")
            with self.subTest(how=how), Board(program=program) as b:
                dev, (con,) = self.open_console(b)
                con.set_control_line_state(True)
                self.assertIn(b"ready", con.read_until(b"ready", timeout=20))
                try:
                    if how == "ctrl-c":
                        con.write(b"\x03")
                    else:
                        con.send_break(250)
                except ConnectionError:
                    pass  # the program ended, and the board with it, before the reply
                self.assertEqual(b.proc.wait(timeout=30), 130)
                self.assertIn(b"KeyboardInterrupt", b.output())

    def test_1200_baud_touch_resets_and_exports_again(self):
        with Board() as b:
            dev, (con,) = self.open_console(b)
            serial = dev.enumeration["strings"][3]
            con.set_line_coding(1200)
            con.set_control_line_state(True)
            with self.assertRaises((ConnectionError, OSError, TimeoutError)):
                con.set_control_line_state(False)
                for _ in range(150):
                    dev.control(0x80, 8, 0, 0, 1, timeout=5)
                    time.sleep(0.1)
            dev.close()
            b.wait_exported()
            dev = b.attach()
            self.assertEqual(dev.enumeration["strings"][3], serial)
            self.assertEqual(b.proc.poll(), None)
            dev.close()

    def test_data_channel_alone_never_resets(self):
        # With the console off, the data channel is instance 0: its 1200-baud
        # touch is data like any other.
        boot = "import usb_cdc\nusb_cdc.enable(console=False, data=True)\n"
        with Board(boot=boot) as b:
            dev, (data,) = self.open_console(b)
            data.set_line_coding(1200)
            data.set_control_line_state(True)
            data.set_control_line_state(False)
            time.sleep(0.5)
            self.assertEqual(dev.control(0x80, 8, 0, 0, 1), b"\x01")
            self.assertIsNone(b.proc.poll())
            dev.close()

    def test_data_channel(self):
        boot = "import usb_cdc\nusb_cdc.enable(console=True, data=True)\n"
        program = ("import usb_cdc\nd = usb_cdc.data\nd.timeout = 0.2\n"
                   "assert d.read(4) == b'' and d.readinto(bytearray(4)) == 0 and d.readline() == b''\n"
                   "while not usb_cdc.console.connected:\n    pass\n"
                   "print('ready')\nwhile True:\n    b = d.read(300)\n    if b:\n        d.write(b)\n")
        for speed in ("high", "full"):
            with self.subTest(speed=speed), Board(program=program, boot=boot, speed=speed) as b:
                dev, (con, data) = self.open_console(b)
                con.set_control_line_state(True)
                self.assertIn(b"ready", con.read_until(b"ready", timeout=30))
                # The data channel never resets the board, whatever its line coding.
                data.set_line_coding(1200)
                data.set_control_line_state(True)
                data.set_control_line_state(False)
                data.set_control_line_state(True)
                payload = random.Random(7).randbytes(64 * 1024)
                echoed = b""
                for i in range(0, len(payload), 1024):
                    data.write(payload[i:i + 1024])
                    while len(echoed) < i + 512:
                        echoed += data.read(4096, timeout=5)
                while len(echoed) < len(payload):
                    more = data.read(4096, timeout=5)
                    self.assertNotEqual(more, b"", "echo stopped")
                    echoed += more
                self.assertEqual(echoed, payload)
                self.assertIsNone(b.proc.poll())
                dev.close()


class MassStorage(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.tmp = tempfile.TemporaryDirectory()
        self.pcap_path = os.path.join(self.tmp.name, "msc.pcap")
        self.pcap = uh.Pcap(self.pcap_path)
        self.dev = self.board.attach(self.pcap)
        _, msc = uh.find_functions(self.dev.enumeration["parsed"])
        self.msc = uh.Msc(self.dev, *msc)

    def tearDown(self):
        self.dev.close()
        self.pcap.close()
        self.board.close()
        self.tmp.cleanup()

    def sense(self):
        return self.msc.request_sense()

    def test_scsi_commands(self):
        m = self.msc
        self.assertEqual(m.max_lun(), 0)
        self.assertEqual(m.test_unit_ready().status, 0)
        inq = m.inquiry()
        self.assertEqual((inq.status, len(inq.data)), (0, 36))
        self.assertEqual(inq.data[:8], bytes([0, 0x80, 2, 2, 31, 0, 0, 0]))
        self.assertEqual(inq.data[8:36], b"Divazi ZRAR32690 VoDad  1.0 ")
        cap = m.read_capacity()
        self.assertEqual(struct.unpack(">II", cap.data), (256, 512))  # the last block, its size
        fmt = m.read_format_capacities()
        self.assertEqual(fmt.data, bytes.fromhex("00000008") + struct.pack(">I", 257) + bytes.fromhex("02000200"))
        self.assertEqual(m.mode_sense6().data, bytes([3, 0, 0, 0]))
        self.assertEqual(m.mode_sense10().data, bytes([0, 6, 0, 0, 0, 0, 0, 0]))
        self.assertEqual(self.sense(), (0, 0, 0))
        # Failing commands and their sense data.
        cases = [
            (lambda: m.prevent_allow(True), (5, 0x20, 0)),
            (lambda: m.command(bytes([0xFF, 0, 0, 0, 0, 0])), (5, 0x20, 0)),
            (lambda: m.command(bytes([0x12, 1, 0x80, 0, 36, 0]), 36), (5, 0x24, 0)),  # INQUIRY EVPD
            (lambda: m.read10(256, 2), (5, 0x21, 0)),
            (lambda: m.read10(0xFFFFFFFF, 2), (5, 0x21, 0)),  # wraps in 32 bits
            (lambda: m.write10(0xFFFFFFFF, bytes(1024)), (5, 0x21, 0)),
            (lambda: m.write10(257, bytes(512)), (5, 0x21, 0)),
            (lambda: m.command(bytes(6), lun=1), (5, 0x25, 0)),
        ]
        for run, sense in cases:
            with self.subTest(sense=sense):
                c = run()
                self.assertEqual(c.status, 1)
                self.assertEqual(self.sense(), sense)
        # Data round trip, at the edges of the drive.
        blocks = random.Random(3).randbytes(9 * 512)
        self.assertEqual(m.write10(248, blocks[:9 * 512]).status, 0)
        self.assertEqual(m.read10(248, 9).data, blocks)
        self.assertEqual(m.read10(256, 1).data, blocks[8 * 512:])
        self.assertEqual(m.read10(0, 0).status, 0)
        # Eject: not ready until the host mounts the device again.
        self.assertEqual(m.start_stop(False, True).status, 0)
        self.assertEqual(m.test_unit_ready().status, 1)
        self.assertEqual(self.sense(), (2, 0x3A, 0))
        self.assertEqual(m.start_stop(True, True).status, 1)
        self.dev.set_configuration(1)
        self.assertEqual(m.test_unit_ready().status, 0)
        tshark_check(self, self.pcap_path, ["scsi", "usbms.dCBWSignature"])

    def test_thirteen_cases(self):
        m = self.msc
        rw = uh.Msc.rw10
        cases = [
            # (case, cdb, host_len, host_in, data_out, status, residue, stalled_in, stalled_out)
            (1, bytes(6), 0, False, None, 0, 0, False, False),
            (2, bytes([0x12, 0, 0, 0, 36, 0]), 0, False, None, 2, 0, False, False),
            (3, rw(0x2A, 0, 1), 0, False, None, 2, 0, False, False),
            (4, bytes(6), 512, True, None, 0, 512, True, False),
            (5, bytes([0x12, 0, 0, 0, 36, 0]), 512, True, None, 0, 476, True, False),
            (6, bytes([0x12, 0, 0, 0, 36, 0]), 36, True, None, 0, 0, False, False),
            (7, rw(0x28, 0, 2), 512, True, None, 2, 512, True, False),
            (8, rw(0x2A, 0, 1), 512, True, None, 2, 512, True, False),
            (9, bytes(6), 512, False, bytes(512), 0, 512, False, True),
            (10, rw(0x28, 0, 1), 512, False, bytes(512), 2, 512, False, True),
            (11, rw(0x2A, 0, 1), 1024, False, bytes(1024), 0, 512, False, True),
            (12, rw(0x2A, 0, 1), 512, False, bytes(512), 0, 0, False, False),
            (13, rw(0x2A, 0, 2), 512, False, bytes(512), 2, 512, False, True),
        ]
        for case, cdb, hlen, hin, out, status, residue, s_in, s_out in cases:
            with self.subTest(case=case):
                c = m.command(cdb, data_in=hlen if hin else 0, data_out=out, host_len=hlen, host_in=hin)
                self.assertEqual((c.status, c.residue, c.stalled_in, c.stalled_out), (status, residue, s_in, s_out))
                self.assertEqual(m.test_unit_ready().status, 0)  # the next command goes through

    def test_invalid_cbw_needs_reset_recovery(self):
        m = self.msc
        for bad in ({"signature": 0x12345678}, {"cbw_len": 32}, {"cbw_len": 30}):
            with self.subTest(bad=bad):
                with self.assertRaises(uh.Stall):
                    m.command(bytes(6), **bad)
                self.assertTrue(self.dev.endpoint_halted(m.ep_in))
                self.assertTrue(self.dev.endpoint_halted(m.ep_out))
                # Clearing the halts alone is not enough.
                self.dev.clear_halt(m.ep_in)
                self.dev.clear_halt(m.ep_out)
                self.assertTrue(self.dev.endpoint_halted(m.ep_in))
                m.reset_recovery()
                self.assertFalse(self.dev.endpoint_halted(m.ep_in))
                self.assertEqual(m.test_unit_ready().status, 0)

    def test_filesystem_round_trip(self):
        if shutil.which("mkfs.fat") is None or shutil.which("fsck.fat") is None:
            self.skipTest("dosfstools is not installed")
        img = os.path.join(self.tmp.name, "disk.img")
        with open(img, "wb") as f:
            f.truncate(257 * 512)
        subprocess.run(["mkfs.fat", "-n", "KORVANE", img], check=True, capture_output=True)
        if shutil.which("mcopy"):
            with open(os.path.join(self.tmp.name, "code.py"), "w") as f:
                f.write("print('hello from the drive')\n")
            subprocess.run(["mcopy", "-i", img, os.path.join(self.tmp.name, "code.py"), "::code.py"], check=True)
        data = open(img, "rb").read()
        for lba in range(0, 257, 8):
            chunk = data[lba * 512:(lba + 8) * 512]
            self.assertEqual(self.msc.write10(lba, chunk).status, 0)
        back = b""
        for lba in range(0, 257, 16):
            n = min(16, 257 - lba)
            back += self.msc.read10(lba, n).data
        self.assertEqual(back, data)
        out = os.path.join(self.tmp.name, "back.img")
        with open(out, "wb") as f:
            f.write(back)
        self.assertEqual(subprocess.run(["fsck.fat", "-n", out], capture_output=True).returncode, 0)


if __name__ == "__main__":
    KORVANE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
